#pragma once

#include <cstdint>

#include "platform/text/XpString.h"

// The names under which the import keeps a camera's history
// ("DCFIND_<name>.dat") and run journal ("DCFRUN_<name>.dat").
//
// A camera is known by its USB serial (upper-case hex, as the history has
// always been named), else by "V" and its volume's serial, else, as a key
// of last resort, by "S" and the identifier that the card's album
// database keeps for itself (its hex digits). The history file names the
// database it counted inside; the journal of a camera known by a serial
// is kept per database ("<serial>-<database>"), so that a second card in
// the same camera never completes the first card's run. A database
// without an identifier yet (one made before identifiers, until its next
// commit) leaves the journal under the camera's key alone, as before.
// A database with an identifier has one journal of its own, found wherever
// the card is seen; its journals of earlier builds, under a camera's key
// and the database's, are taken over by it.
class K2CameraKey {
 public:
  // The serial part: the USB serial, else "V%08X" of the volume at root;
  // "" when the camera has neither.
  static XpString OfCamera(const XpString& root, bool hasSerial, uint64_t serial);
  // The USB serial of the camera whose volume's root is root: kXpOk with
  // *hasSerial whether it has one (a reader, a root not mounted or missing
  // has none); else the result of the look at root that failed (EIO,
  // EACCES), which tells nothing of a serial, the seam's record naming the
  // call.
  [[nodiscard]] static XpResult ReadSerial(const XpString& root, bool* hasSerial, uint64_t* serial);
  // "V%08X" of the volume at root: the card's own key, written when it was
  // formatted, whichever camera or reader it is in; "" when it has none.
  static XpString OfVolume(const XpString& root);
  // The hex digits of a database identifier; "" for one that is empty or
  // not a braced GUID.
  static XpString OfDatabase(const XpString& identity);

  // The history's name: the camera's key, else "S" + the database's key;
  // "" when there is neither.
  static XpString HistoryName(const XpString& camera, const XpString& database);
  // The journal's name: the camera's key followed by "-" and the
  // database's key when both are known; "S" + the database's key without
  // a camera key; "" when there is neither.
  static XpString JournalName(const XpString& camera, const XpString& database);
  // The journal's name for a database that may have no identifier: without
  // one, the card's volume key stands for it, so that two cards without
  // one in a camera never share a journal (a card formatted anew gets a
  // new volume serial and an empty database); the camera's key alone when
  // the card has no volume serial or the camera is known by it.
  static XpString CardJournalName(const XpString& camera, const XpString& database, const XpString& volume);
  // The journal's name for a card whose database has an identifier: "S" +
  // the database's key, in whichever camera or reader the card is seen and
  // at whichever path; "" without one.
  static XpString StoreJournalName(const XpString& database);
};
