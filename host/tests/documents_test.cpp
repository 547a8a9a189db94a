/*
 * Checks how request paths find documents, which content types they get, and what serve_document
 * adds to HTML. The lookup rules run on a small table made here; the tests that serve or expand
 * documents use the ones built into the program.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "host/documents.hpp"

using namespace kestova::host;

TEST(Documents, LookupRules) {
  static const unsigned char dummy[] = {0};
  // Only the paths matter to the lookup, so all entries share one dummy byte.
  const EmbeddedDocument table[] = {
      {"/index.html", dummy, 1, 1}, {"/docs/index.html", dummy, 1, 1}, {"/about.html", dummy, 1, 1},
      {"/assets/app.js", dummy, 1, 1}};
  // A null match means nothing may be found: "/about" is completed to its .html file, but
  // "/assets/app" is not completed to .js, and case must agree.
  struct Case { const char* request; const char* match; } cases[] = {
      {"/index.html", "/index.html"}, {"/", "/index.html"},        {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"}, {"/about", "/about.html"},   {"/assets/app.js", "/assets/app.js"},
      {"/assets/app", nullptr},       {"/missing", nullptr},       {"/ASSETS/app.js", nullptr},
  };
  for (const auto& c : cases) {
    std::string matched;
    const auto* doc = find_document(c.request, table, 4, &matched);
    if (c.match) {
      ASSERT_NE(doc, nullptr) << c.request;
      EXPECT_EQ(matched, c.match) << c.request;
    } else {
      EXPECT_EQ(doc, nullptr) << c.request;
    }
  }
}

TEST(Documents, ContentTypes) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index-x.js"), "text/javascript; charset=utf-8");
  // The extension is matched without regard to case.
  EXPECT_EQ(content_type_for("/assets/index-x.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/favicon.svg"), "image/svg+xml");
  // The dot belongs to a directory, so the file itself has no extension.
  EXPECT_EQ(content_type_for("/a.b/noext"), "application/octet-stream");
}

// Gives the digest in the form the policy uses. 32 bytes become 44 characters plus a terminator,
// which fits in 64; a 64-byte digest would need 88 and would not.
std::string sha256_b64(const std::string& s) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_sha256(), nullptr);
  unsigned char out[64];
  const int len = EVP_EncodeBlock(out, d, static_cast<int>(n));
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(len));
}

TEST(Documents, EntryDocumentCarriesTheHashOfItsInlineScript) {
  // Neither the query nor the fragment may keep "/" from finding the entry document.
  auto doc = serve_document("/?token=abc#/sql");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->path, "/index.html");
  EXPECT_EQ(doc->content_type, "text/html; charset=utf-8");
  const auto open = doc->body.find("<script>");
  ASSERT_NE(open, std::string::npos);
  const auto close = doc->body.find("</script>", open);
  // Skips the 8 characters of "<script>". The hash must cover exactly the text between the tags,
  // whitespace included, or the browser refuses to run the script.
  const std::string script = doc->body.substr(open + 8, close - open - 8);
  EXPECT_NE(script.find("kestova.studio.theme"), std::string::npos);
  EXPECT_NE(doc->csp.find("script-src 'self' 'sha256-" + sha256_b64(script) + "'"), std::string::npos) << doc->csp;
  EXPECT_NE(doc->csp.find("connect-src 'self'"), std::string::npos);
  EXPECT_NE(doc->csp.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(doc->body.find("<div id=\"root\"></div>"), std::string::npos);

  auto icon = serve_document("/favicon.svg");
  ASSERT_TRUE(icon.has_value());
  // An empty policy is what makes the server's document() choose long caching.
  EXPECT_TRUE(icon->csp.empty());
  EXPECT_EQ(icon->content_type, "image/svg+xml");
  EXPECT_FALSE(serve_document("/nope.js").has_value());
}

TEST(Documents, EveryEmbeddedDocumentExpands) {
  // Keeps the loop from passing on an empty table.
  ASSERT_GT(kEmbeddedDocumentCount, 2u);
  for (std::size_t i = 0; i < kEmbeddedDocumentCount; ++i) {
    const auto& d = kEmbeddedDocuments[i];
    auto body = brotli_expand(d.data, d.size, d.expanded_size);
    ASSERT_TRUE(body.has_value()) << d.path;
    EXPECT_EQ(body->size(), d.expanded_size);
  }
  // Input that is not brotli must yield no value.
  EXPECT_FALSE(brotli_expand(reinterpret_cast<const unsigned char*>("junk"), 4, 10).has_value());
}

TEST(Documents, StoredThemeGoesOnTheRootElement) {
  EXPECT_EQ(with_theme("<!doctype html>\n<html lang=\"en\"><head>", "light"),
            "<!doctype html>\n<html data-theme=\"light\" lang=\"en\"><head>");
  EXPECT_EQ(with_theme("<html>", "dark"), "<html data-theme=\"dark\">");
  // A quote in the value would close the attribute and let more markup in, so such a theme must
  // leave the text unchanged.
  EXPECT_EQ(with_theme("<html lang=\"en\">", "blue\" onload=\"x"), "<html lang=\"en\">");
  // The tag name must match whole, not just as a prefix.
  EXPECT_EQ(with_theme("<htmlx>", "dark"), "<htmlx>");
  auto doc = serve_document("/", std::string("light"));
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->body.find("<html data-theme=\"light\""), std::string::npos);
  // A theme must not touch documents that are not HTML.
  EXPECT_EQ(serve_document("/favicon.svg", std::string("light"))->body.find("data-theme"), std::string::npos);
}
