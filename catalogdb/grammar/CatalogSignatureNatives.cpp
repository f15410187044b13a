/*
 * Converts between a signature text and a 32-bit integer for the script engine. Parse decodes the
 * first four UTF-8 code points, requires each to be at most 255, and packs them big-endian into a
 * signed 32-bit integer. Serialize takes bytes from the top down to the first zero byte and writes
 * each byte back as one or two UTF-8 bytes.
 */
#include "catalogdb/grammar/CatalogSignatureNatives.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "fsk/FskScript.h"
#include "platform/text/XpUtf.h"

namespace {

constexpr int kSignatureLength = 4;
constexpr uint32_t kLargestCharacter = 0xFF;

// The code point of the UTF-8 sequence at text[*at], advancing *at; false
// for a sequence that is not strict UTF-8 (overlong, surrogate, cut).
bool NextCodePoint(const std::string& text, size_t* at, uint32_t* codePoint) {
  char32_t decoded = 0;
  const size_t length = XpUtf8DecodeOne(std::string_view(text).substr(*at), decoded);
  if (length == 0) {
    return false;
  }
  *codePoint = decoded;
  *at += length;
  return true;
}

// Writes the code point equal to byte: below 0x80 as one byte, else as two; 0xC9 gives 0xC3 0x89.
void AppendCharacter(std::string* text, unsigned char byte) {
  if (byte < 0x80) {
    text->push_back(static_cast<char>(byte));
    return;
  }
  text->push_back(static_cast<char>(0xC0 | (byte >> 6)));
  text->push_back(static_cast<char>(0x80 | (byte & 0x3F)));
}

}  // namespace

void CatalogSignatureParse(FskMachine* the) {
  std::string text = fsk::ToString(the, fsk::Value(*fxCheckArg(the, 0)));
  uint32_t characters[kSignatureLength] = {};
  size_t at = 0;
  for (uint32_t& character : characters) {
    // With fewer than four characters the result is never set, so the call yields undefined.
    // Characters after the fourth are never decoded, even broken ones.
    if (at >= text.size()) {
      return;
    }
    if (!NextCodePoint(text, &at, &character)) {
      fxError(the, EINVAL);
    }
  }
  uint32_t value = 0;
  for (uint32_t character : characters) {
    if (character > kLargestCharacter) {
      fxError(the, EINVAL);
    }
    // "RAW@" gives 0x52, 0x41, 0x57, 0x40, so the value is 0x52415740.
    value = (value << 8) | character;
  }
  // A first character of 0x80 or above makes the integer negative: "ÉABC" gives 0xC9414243 as a
  // negative int32.
  fxInteger(the, fxResult(the), static_cast<int32_t>(value));
}

void CatalogSignatureSerialize(FskMachine* the) {
  const FskSlot* argument = fxCheckArg(the, 0);
  if (fxTypeOf(the, argument) == kFskUndefinedType) {
    return;
  }
  // A negative integer casts back to the same four bytes.
  auto value = static_cast<uint32_t>(fxToInteger(the, argument));
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    auto byte = static_cast<unsigned char>(value >> shift);
    // The first zero byte ends the text: 0x41420043 gives "AB", and 0 gives "".
    if (byte == 0) {
      break;
    }
    AppendCharacter(&text, byte);
  }
  fxStringBuffer(the, fxResult(the), text.data(), text.size());
}
