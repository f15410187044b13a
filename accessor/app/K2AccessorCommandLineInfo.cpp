/*
 * Extends the suite's accessor command-line record with the salvage, yes and help flags.
 * GetKnownFlags adds their names to the base list; ParseParam lets the base parse each argument
 * first, then reads the base's last flag to set the matching member and clears the kept last plain
 * argument when it must not stay.
 */
#include "accessor/app/K2AccessorCommandLineInfo.h"

namespace {

constexpr const char16_t* kFlagSalvage = u"salvage";
constexpr const char16_t* kFlagYes = u"yes";
constexpr const char16_t* kFlagHelp = u"help";
// The short spelling of "help".
constexpr const char16_t* kFlagHelpShort = u"h";

}  // namespace

K2AccessorCommandLineInfo::K2AccessorCommandLineInfo() = default;

K2AccessorCommandLineInfo::~K2AccessorCommandLineInfo() = default;

XpStringVector K2AccessorCommandLineInfo::GetKnownFlags() const {
  XpStringVector flags = SfAccessorCommandLineInfo::GetKnownFlags();
  flags.emplace_back(kFlagSalvage);
  flags.emplace_back(kFlagYes);
  flags.emplace_back(kFlagHelp);
  flags.emplace_back(kFlagHelpShort);
  return flags;
}

void K2AccessorCommandLineInfo::ParseParam(const char16_t* param, bool isFlag, bool isLast) {
  // The checks below read m_strLastFlag, m_bImport, m_strImportPath and m_strLastParam after the
  // base's own parse of this argument.
  SfAccessorCommandLineInfo::ParseParam(param, isFlag, isLast);
  if (isFlag) {
    // Compared without case, so "/SALVAGE" sets the same member.
    if (m_strLastFlag.CompareNoCase(kFlagSalvage) == 0) {
      m_bSalvage = true;
    } else if (m_strLastFlag.CompareNoCase(kFlagYes) == 0) {
      m_bAssumeYes = true;
    } else if (m_strLastFlag.CompareNoCase(kFlagHelp) == 0 || m_strLastFlag.CompareNoCase(kFlagHelpShort) == 0) {
      m_bHelp = true;
    }
  } else if (isLast && m_bImport) {
    m_strLastParam = u"";
  }
  // Checked for every argument, flag or not: a last plain argument equal to the import path is
  // never kept.
  if (m_strImportPath.Compare(m_strLastParam.CStr()) == 0) {
    m_strLastParam = u"";
  }
}
