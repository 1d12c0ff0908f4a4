#include "desktop/remote/host_setup_report.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk::desktop::remote {
namespace {

using Package = HostSetupPackage;

TEST(HostSetupReport, TheMarkerLineIsFoundAmongOtherOutput) {
  const HostSetupReport sudo_checked{.git = RequirementState::Ready,
                                     .gh = RequirementState::Missing,
                                     .manager = HostSetupManager::Apt,
                                     .privilege = HostSetupPrivilege::Sudo,
                                     .result = HostSetupResult::Checked};
  const std::string line = "VESK_HOST_SETUP_V3 ready missing apt sudo checked";
  struct Case {
    std::string name;
    std::string output;
    std::optional<HostSetupReport> report;
  };
  const Case cases[] = {
      {"alone", "\n" + line + "\n", sudo_checked},
      {"after a banner without newline",
       "Welcome to box\nLast login: today"
       "\n" +
           line + "\n",
       sudo_checked},
      {"crlf and runs of blanks", "VESK_HOST_SETUP_V3  ready\tmissing apt \fsudo checked\r\n",
       sudo_checked},
      {"last line without newline", "motd\n" + line, sudo_checked},
      {"later lines ignored", "\n" + line + "\nbye\n", sudo_checked},
      {"every other word",
       "\nVESK_HOST_SETUP_V3 outdated unavailable none sudo_prompt install_failed\n",
       HostSetupReport{.git = RequirementState::Outdated,
                       .gh = RequirementState::Unavailable,
                       .manager = std::nullopt,
                       .privilege = HostSetupPrivilege::SudoPrompt,
                       .result = HostSetupResult::InstallFailed}},
      {"manual required", "\nVESK_HOST_SETUP_V3 missing ready zypper manual manual_required\n",
       HostSetupReport{.git = RequirementState::Missing,
                       .gh = RequirementState::Ready,
                       .manager = HostSetupManager::Zypper,
                       .privilege = HostSetupPrivilege::Manual,
                       .result = HostSetupResult::ManualRequired}},
      {"two marker lines", "\n" + line + "\n" + line + "\n", std::nullopt},
      {"second marker line broken", "\n" + line + "\nVESK_HOST_SETUP_V3 x\n", std::nullopt},
      {"no marker", "ready missing apt sudo checked\n", std::nullopt},
      {"marker not at line start", " " + line + "\n", std::nullopt},
      {"marker without space", "VESK_HOST_SETUP_V3\tready missing apt sudo checked\n",
       std::nullopt},
      {"four words", "VESK_HOST_SETUP_V3 ready missing apt sudo\n", std::nullopt},
      {"six words", line + " again\n", std::nullopt},
      {"camel case word", "VESK_HOST_SETUP_V3 ready missing apt sudoPrompt checked\n",
       std::nullopt},
      {"word of another column", "VESK_HOST_SETUP_V3 ready apt apt sudo checked\n", std::nullopt},
      {"vertical tab is no blank", "VESK_HOST_SETUP_V3 ready missing apt sudo\vchecked\n",
       std::nullopt},
      {"not utf-8", "\xff\n" + line + "\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_host_setup_report(c.output), c.report) << c.name;
  }
}

TEST(HostSetupReport, JsonFormsOfTheRecords) {
  const HostSetupReport report{.git = RequirementState::Ready,
                               .gh = RequirementState::Missing,
                               .manager = HostSetupManager::Apt,
                               .privilege = HostSetupPrivilege::SudoPrompt,
                               .result = HostSetupResult::ManualRequired};
  EXPECT_EQ(
      core::json::to_string(report),
      R"({"git":"ready","gh":"missing","manager":"apt","privilege":"sudoPrompt","result":"manualRequired"})");
  EXPECT_EQ(
      core::json::to_string(HostSetupReport{}),
      R"({"git":"missing","gh":"missing","manager":null,"privilege":"manual","result":"checked"})");

  EXPECT_EQ(core::json::from_str<std::vector<Package>>(R"(["git","gh"])"),
            (std::vector<Package>{Package::Git, Package::Gh}));
  for (const char* refused : {R"(["Git"])", R"(["docker"])", R"(["git",1])", R"("git")"}) {
    EXPECT_THROW(core::json::from_str<std::vector<Package>>(refused), core::json::Error) << refused;
  }
  EXPECT_EQ(core::json::to_string(Package::Gh), "\"gh\"");
  try {
    core::json::from_value<Package>(core::json::Value("svn"));
    ADD_FAILURE() << "svn was read";
  } catch (const core::json::Error& error) {
    EXPECT_EQ(error.message(), "unknown variant `svn`, expected `git` or `gh`");
  }
}

TEST(HostSetupReport, PackageListsAndTheRemoteCommand) {
  EXPECT_FALSE(is_valid_package_list({}));
  EXPECT_TRUE(is_valid_package_list({Package::Gh}));
  EXPECT_TRUE(is_valid_package_list({Package::Gh, Package::Git}));
  EXPECT_FALSE(is_valid_package_list({Package::Git, Package::Git}));
  EXPECT_FALSE(is_valid_package_list({Package::Git, Package::Gh, Package::Git}));

  EXPECT_EQ(host_setup_remote_command({}), "exec sh -s -- check");
  EXPECT_EQ(host_setup_remote_command({Package::Gh, Package::Git}), "exec sh -s -- install gh git");
  EXPECT_EQ(host_setup_remote_command({Package::Git}), "exec sh -s -- install git");
}

}  // namespace
}  // namespace vesk::desktop::remote
