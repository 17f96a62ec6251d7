#pragma once
// The share buttons of the window: which site each one shares on, and the
// address it opens. The sites' pages, the title and the sentence are the
// product's configuration values.
#include <string>
#include <vector>

enum class TShareSite { Facebook, Google, Twitter, Delicious, Digg, StumbleUpon, Reddit };

struct TShareButtonInfo {
  TShareSite Site;
  const char *Hint;   // the button's hint: the site's name
  unsigned Colour;    // 0xRRGGBB of the button's picture
  const char *Letter; // drawn on it
};
// The seven buttons, left to right.
const std::vector<TShareButtonInfo> &ShareButtons();

// The address that shares productPage on the site (Twitter shares a fixed
// sentence instead). The page goes into the query as it is, only the
// characters that would end or split a query value escaped.
std::string ShareAddress(TShareSite site, const std::string &productPage);

// Text as a query value: every byte but letters, digits and -._~:/?@!$'()*,;=%
// as %XX.
std::string QueryValue(const std::string &text);
