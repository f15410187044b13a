#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The mark that tells the temporary files this user's runs of the program
// made from every other file: ten lower-case letters and digits, drawn once
// and kept in the application-data folder ("Kavo Corporation/
// temporaries.mark"). Only a name that carries it is ever cleared as a
// leftover of the program; a run after a kill reads the same mark and so
// clears what the killed run left. A file that merely has a temporary's
// shape, on a card or the PC, never carries it.
//
// When the mark can neither be read nor kept (no home folder, a read-only
// one) a process draws one of its own: what a kill leaves of its
// temporaries then stays, as wasted space only.
class XpTemporaryMark {
 public:
  static constexpr size_t kLength = 10;
  static constexpr const char* kFolderName = "Kavo Corporation";
  static constexpr const char* kFileName = "temporaries.mark";

  // The current user's mark.
  static std::string Current();
  // Whether text has a mark's shape.
  static bool HasShape(std::string_view text);
  // count random characters of a mark's alphabet.
  static std::string Draw(size_t count);
};
