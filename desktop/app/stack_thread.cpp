#include "desktop/app/stack_thread.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>

namespace vesk::desktop::app {
namespace {

struct Job {
  std::string name;
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* run_job(void* argument) {
  auto* job = static_cast<Job*>(argument);
  pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
  try {
    (*job->work)();
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void run_on_own_stack(const std::string& name, size_t stack_bytes, const std::function<void()>& work) {
  Job job{name, &work, nullptr};
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) {
    throw std::system_error(code, std::generic_category(), "could not prepare the " + name + " thread");
  }
  int code = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (code == 0) code = pthread_create(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  if (code != 0) {
    throw std::system_error(code, std::generic_category(),
                            "could not create the " + name + " thread with a stack of " +
                                std::to_string(stack_bytes >> 20) + " MiB");
  }
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace vesk::desktop::app
