/*
 * Builds option targets out of line: resolving an Address or Field target to its value's address,
 * making Handler targets, and raising the context-mismatch error.
 */
#include "media/OptionDef.h"

#include <stdexcept>

#include "platform/Format.h"

void *TOptionTarget::ValueAddress(TOptionContext context) const {
  switch (FKind) {
  case TKind::Address:
    return FAddress;
  case TKind::Field:
    return FField(context);
  // None and Handler targets have no value, so no address.
  default:
    return nullptr;
  }
}

TOptionTarget MakeHandlerTarget(TOptionHandler handler, bool takesContext) {
  TOptionTarget t;
  t.FKind = TOptionTarget::TKind::Handler;
  t.FHandler = std::move(handler);
  t.FTakesContext = takesContext;
  return t;
}

void ThrowContextMismatch(const std::string &name) {
  throw std::logic_error(Format("Option \"%s\": its handler was given no option context of its type", name.c_str()));
}
