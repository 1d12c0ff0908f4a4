// Writes node_urls.jsonl: how Node's URL (the WHATWG parser browsers follow) reads each input.
// Run once with `node make_node_urls.mjs > node_urls.jsonl`; the C++ parser is tested against it.
const inputs = [
  // schemes, case, default ports
  "http://example.com", "HTTPS://EXAMPLE.COM:443/", "http://example.com:80/", "http://example.com:8080",
  "http://example.com:0", "http://example.com:65535", "http://example.com:65536", "http://example.com:08",
  "http://example.com:1a", "ws://x:80/", "wss://x:443/", "ftp://x:21/", "http://:80/", "http://",
  "https://", "http:/example.com", "http:example.com", "https:////example.com///a", "  http://a.b/  ",
  "\thttp://a\n.b/\r", "\x01http://a.b/\x1f",
  // backslashes
  "http:\\\\example.com\\a\\b", "https:\\/example.com/x", "http://example.com\\@evil.com/",
  "foo://example.com\\a", "http://example.com/a\\..\\b",
  // user info and @
  "http://user:pass@example.com/", "http://user@example.com", "http://:pass@example.com",
  "http://@example.com", "http://a@b@example.com/", "http://a:b:c@example.com/",
  "https://example.com@evil.com/", "https://evil.com#@example.com/", "https://evil.com?@example.com",
  "http://us er:p%41ss@h/", "http://ü@h/", "http://a/b@c",
  // IDNA and percent escapes in hosts
  "http://Bücher.de/", "http://BÜCHER.DE/", "https://faß.de/", "http://xn--bcher-kva.de/",
  "http://XN--BCHER-KVA.de/", "http://xn--a.com/", "http://ex%41mple.com/", "http://%65xample.com",
  "http://ex%2Eample.com/", "http://a%2fb.com/", "http://%zz.com/", "http://日本.jp/", "http://例え.テスト/",
  "http://ｅｘａｍｐｌｅ．ｃｏｍ/", "http://example。com/", "http://straße.example/",
  "http://a\u200db.com/", "http://💩.la/", "http://xn--ls8h.la/", "http://a_b.com/", "http://a*b.com/",
  "http://-a.com/", "http://a-.com/", "http://ab--c.com/", "http://ü-.com/", "http://مثال.إختبار/",
  "http://a b.com/", "http://a<b.com/", "http://a^b.com/", "http://a|b.com/", "http://a%00b.com/",
  "http://a%25b.com/", "http://\u00ad.com/",
  // trailing and repeated dots
  "http://example.com./", "http://example.com../", "http://a..b/", "http://./", "http://../",
  "http://.example.com/", "http://bücher.de./", "http://localhost./", "http://127.0.0.1./",
  // localhost names
  "http://localhost/", "http://LOCALHOST:3000/", "http://localhost.:5173/app",
  "http://sub.localhost/", "http://localhost.example.com/", "http://localhostx/",
  "http://ｌｏｃａｌｈｏｓｔ/", "http://[::1]:8080/", "http://[0:0:0:0:0:0:0:1]/",
  // IPv4
  "http://127.0.0.1:8080/x?y", "http://0x7f.1/", "http://0177.0.0.1/", "http://2130706433/",
  "http://127.1/", "http://1.2.3.4.5/", "http://256.0.0.1/", "http://1.2.3.256/", "http://1.2.65535/",
  "http://1.2.65536/", "http://0x/", "http://09/", "http://1.2.3.09/", "http://4294967295/",
  "http://4294967296/", "http://a.1/", "http://1.a/", "http://1.2.3.4./", "http://0xffffffff/",
  // IPv6
  "http://[::]/", "http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:0:2:0:0:3]/", "http://[::ffff:1.2.3.4]/",
  "http://[1::2::3]/", "http://[1:2:3:4:5:6:7:8:9]/", "http://[::1.2.3.4.5]/", "http://[::1]x/",
  "http://[FEDC:BA98:7654:3210:FEDC:BA98:7654:3210]/", "http://[::1/", "http://[1:2:3:4:5:6:7::]/",
  // paths, queries, fragments
  "http://a/b/./c/../d", "http://a/b/%2e/c/%2E%2E/d", "http://a/..", "http://a/b/..", "http://a/b/.",
  "http://a/ sp\"<>`{}^|", "http://a/?q= \"<>'#f `<>", "foo://a/?q='", "http://a/é?é#é",
  "http://a/%zz%41", "http://a/#", "http://a/?", "http://a?b#c?d#e",
  // non-special schemes and opaque paths
  "about:blank", "ABOUT:BLANK", "mailto:Me@Example.com", "javascript:alert(1)", "data:text/plain,a b",
  "foo://Host.Example/x", "foo://ü.x/", "foo://a b/", "foo://[::1]/", "foo:/a/../b", "foo://",
  "foo:///x", "sc://%/", "blob:https://a.b/x", "view-source:http://a/",
  // file URLs
  "file:///c:/x", "file:///C|/x/../..", "file://localhost/etc/hosts", "file://Host/share",
  "file:c:\\x", "file:/tmp/a", "file:///tmp/../..",
  // no URL at all
  "", "example.com", "//example.com", "/path", "1http://a/", "ht tp://a/", "http", ":",
  "http://exa mple.com/", "https://example .com", "http://[]/",
];
for (const input of inputs) {
  let href = null, hostname = null;
  try {
    const url = new URL(input);
    href = url.href;
    hostname = url.hostname;
  } catch {}
  console.log(JSON.stringify({ input, href, hostname }));
}
