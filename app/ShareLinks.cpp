/*
 * Holds a fixed table of seven share buttons, built once on first use. Each site's address is a
 * fixed head plus the product page or a fixed sentence, escaped by QueryValue. Four sites take the
 * page and the title through WithTitle.
 */
#include "app/ShareLinks.h"

#include <cctype>
#include <cstring>

namespace {

constexpr const char *kShareTitle = "Vantacel - turn a video into an animated GIF";
constexpr const char *kTweetText = "Vantacel turns any stretch of a video into an animated GIF in a few clicks";

// head ends in "?" or "&", so the url and title parameters follow it directly.
std::string WithTitle(const std::string &head, const std::string &page) {
  return head + "url=" + QueryValue(page) + "&title=" + QueryValue(kShareTitle);
}

} // namespace

const std::vector<TShareButtonInfo> &ShareButtons() {
  static const std::vector<TShareButtonInfo> buttons = {
      {TShareSite::Facebook, "Facebook", 0x3B5998, "f"},
      {TShareSite::Google, "Google", 0xDB4437, "G"},
      {TShareSite::Twitter, "Twitter", 0x1DA1F2, "t"},
      {TShareSite::Delicious, "Delicious", 0x3399FF, "d"},
      {TShareSite::Digg, "Digg", 0x14599C, "D"},
      {TShareSite::StumbleUpon, "Stumbleupon", 0xEB4924, "S"},
      {TShareSite::Reddit, "Reddit", 0xFF4500, "r"},
  };
  return buttons;
}

std::string QueryValue(const std::string &text) {
  static const char *const kKept = "-._~:/?@!$'()*,;=%";
  std::string out;
  for (const unsigned char c : text) {
    // The c != 0 test is needed because strchr also finds the terminating zero, which would
    // otherwise keep a zero byte; that byte becomes %00. "a b&c" becomes "a%20b%26c". "%" is kept,
    // so text that is already escaped passes unchanged.
    if (std::isalnum(c) || (c != 0 && std::strchr(kKept, c))) {
      out += char(c);
    } else {
      static const char *const kHex = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string ShareAddress(TShareSite site, const std::string &productPage) {
  switch (site) {
  case TShareSite::Facebook: return "https://www.facebook.com/sharer/share.php?u=" + QueryValue(productPage);
  case TShareSite::Google: return "https://plus.google.com/share?url=" + QueryValue(productPage);
  case TShareSite::Twitter:
    return "https://twitter.com/intent/tweet?source=webclient&text=" + QueryValue(kTweetText);
  case TShareSite::Reddit: return WithTitle("https://www.reddit.com/submit?", productPage);
  case TShareSite::StumbleUpon: return WithTitle("https://www.stumbleupon.com/submit?", productPage);
  case TShareSite::Digg: return WithTitle("https://digg.com/submit?phase=2&", productPage);
  case TShareSite::Delicious: return WithTitle("https://del.icio.us/post?", productPage);
  }
  // Reached only for a value outside the enum's named members.
  return "";
}
