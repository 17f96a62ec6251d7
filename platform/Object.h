#pragma once
// The common base of the system's components, so that events and log
// messages can name their sender.
class TObject {
public:
  TObject() = default;
  TObject(const TObject &) = default;
  TObject &operator=(const TObject &) = default;
  virtual ~TObject() = default;
};
