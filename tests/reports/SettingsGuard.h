#pragma once
// Sets the process's number and date settings of the report datasets for one
// test and puts the earlier ones back after it.

#include "reports/ReportFormats.h"

class SettingsGuard {
 public:
  explicit SettingsGuard(const rptfmt::TFormatSettings& s) : saved_(rptfmt::FormatSettings()) { rptfmt::FormatSettings() = s; }
  ~SettingsGuard() { rptfmt::FormatSettings() = saved_; }

 private:
  rptfmt::TFormatSettings saved_;
};
