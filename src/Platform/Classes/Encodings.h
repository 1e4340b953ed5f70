// Text encodings: TEncoding and its kinds (code pages, UTF-7, UTF-8, UTF-16 in both byte orders).
//
// The shared encodings (ANSI, ASCII, Unicode, BigEndianUnicode, UTF7, UTF8, Default) are made on first
// use and live until the process ends; nobody frees them. GetEncoding and Clone hand out new objects that
// the caller owns. FreeEncoding frees an encoding unless it is one of the shared ones.
//
// Decoding comes in two strengths. The lenient one (GetString) never fails on bad bytes: each invalid
// sequence becomes U+FFFD (a code page's own undefined bytes map as the code page maps them). The strict
// one (GetStringStrict, TryGetString) refuses any byte sequence that is not valid in the encoding.
// Encoding to a code page follows the system rule: characters the page lacks get their best-fit stand-in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

using TBytes = std::vector<uint8_t>;

class TEncoding : public TObject {
  VESK_CLASS(TEncoding, TObject)
  ~TEncoding() override = default;

  // ---- shared encodings (owned by the runtime; never free them) ----
  static TEncoding* ANSI();              // code page 1252
  static TEncoding* ASCII();             // code page 20127
  static TEncoding* Unicode();           // UTF-16 little-endian, 1200
  static TEncoding* BigEndianUnicode();  // UTF-16 big-endian, 1201
  static TEncoding* UTF7();              // 65000
  static TEncoding* UTF8();              // 65001
  static TEncoding* Default();           // the ANSI encoding (the same object as ANSI())

  // A new encoding for CodePage: 1200, 1201, 65000 and 65001 give the Unicode kinds, 0 the ANSI code
  // page, any other supported page a code-page encoding. Raises EEncodingError "Invalid code page (%d)"
  // for a page that cannot be converted.
  static std::unique_ptr<TEncoding> GetEncoding(int32_t codePage);
  // True when Encoding is one of the shared objects above.
  static bool IsStandardEncoding(const TEncoding* encoding) noexcept;
  // Frees Encoding unless it is null or shared.
  static void FreeEncoding(TEncoding* encoding) noexcept;

  // Byte-order-mark detection. With Encoding null: a UTF-8, UTF-16 LE or UTF-16 BE mark at the start of
  // Buffer selects that shared encoding and its length is returned; without one Encoding becomes
  // DefaultEncoding (Default() when null) and 0 is returned. With Encoding given: the length of its own
  // mark when Buffer starts with it, else 0.
  static int32_t GetBufferEncoding(std::span<const uint8_t> buffer, TEncoding*& encoding,
                                   TEncoding* defaultEncoding = nullptr);

  // Decodes with Source and encodes the text with Destination (lenient decode).
  static TBytes Convert(const TEncoding* source, const TEncoding* destination, std::span<const uint8_t> bytes);
  // The same for Count bytes from Index; range errors raise EEncodingError.
  static TBytes Convert(const TEncoding* source, const TEncoding* destination, const TBytes& bytes,
                        int64_t index, int64_t count);

  // A new encoding object equal to this one; the caller owns it.
  virtual std::unique_ptr<TEncoding> Clone() const = 0;

  virtual uint32_t CodePage() const noexcept = 0;
  // The display name, as "65001 (UTF-8)".
  virtual UnicodeString EncodingName() const = 0;
  // True when every character takes one byte.
  virtual bool IsSingleByte() const noexcept = 0;
  // The byte-order mark written before text in this encoding; empty when it has none.
  virtual TBytes GetPreamble() const = 0;

  // ---- encoding ----
  TBytes GetBytes(std::u16string_view chars) const;
  // Appends the encoded Chars to Out (no allocation beyond Out's growth).
  void AppendBytes(std::u16string_view chars, TBytes& out) const { Encode(chars, out); }
  int64_t GetByteCount(std::u16string_view chars) const;

  // ---- decoding ----
  UnicodeString GetString(std::span<const uint8_t> bytes) const;
  // Count bytes from Index; an Index or Count outside Bytes raises EEncodingError.
  UnicodeString GetString(const TBytes& bytes, int64_t index, int64_t count) const;
  // Strict: raises EEncodingError "No mapping for the Unicode character exists in the target
  // multi-byte code page." when Bytes hold a sequence that is invalid in this encoding.
  UnicodeString GetStringStrict(std::span<const uint8_t> bytes) const;
  // Strict, without raising: false (and Out empty) when Bytes do not decode.
  bool TryGetString(std::span<const uint8_t> bytes, UnicodeString& out) const;
  // Number of UTF-16 code units that the lenient decode gives.
  int64_t GetCharCount(std::span<const uint8_t> bytes) const;

 protected:
  TEncoding() noexcept = default;
  // Appends the encoding of Chars to Out.
  virtual void Encode(std::u16string_view chars, TBytes& out) const = 0;
  // Appends the decoded Bytes to Out. Strict: returns false at the first invalid sequence (Out's
  // content is then unspecified). Lenient: always true.
  virtual bool Decode(std::span<const uint8_t> bytes, bool strict, std::u16string& out) const = 0;
  // Decode straight into a string; the default goes through a per-thread buffer.
  virtual bool DecodeToString(std::span<const uint8_t> bytes, bool strict, UnicodeString& out) const;
};

// base64 (RFC 4648): one alphabet and one coder for the UTF-7 codec and for mail bodies.
inline constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The value (0 to 63) of a base64 character; -1 for any other byte.
int Base64Value(uint8_t c) noexcept;
// Appends the padded base64 form of Bytes to Out; with LineLength > 0 (a multiple of 4) a CR LF follows
// every LineLength characters and the last line.
void Base64Encode(std::span<const uint8_t> bytes, std::string& out, int32_t lineLength = 0);
// Appends the bytes of base64 Text to Out. Bytes outside the alphabet (line breaks, blanks, garbage) are
// skipped; the first "=" ends the data; a trailing group of one character is dropped.
void Base64Decode(std::span<const uint8_t> text, TBytes& out);

// An encoding over an 8-bit or multi-byte code page (1252, 20127, 28591 and the pages ICU converts).
class TMBCSEncoding : public TEncoding {
  VESK_CLASS(TMBCSEncoding, TEncoding)
  // The ANSI code page (1252).
  TMBCSEncoding();
  // Raises EEncodingError "Invalid code page (%d)" for a page that cannot be converted; 0 is 1252.
  explicit TMBCSEncoding(int32_t codePage);

  std::unique_ptr<TEncoding> Clone() const override;
  uint32_t CodePage() const noexcept override { return FCodePage; }
  UnicodeString EncodingName() const override;
  bool IsSingleByte() const noexcept override { return FMaxCharSize == 1; }
  TBytes GetPreamble() const override { return {}; }

 protected:
  // For the Unicode kinds that descend from this class: no code-page lookup, never single-byte.
  struct TNoLookup {};
  TMBCSEncoding(TNoLookup, uint32_t codePage) noexcept : FCodePage(codePage), FMaxCharSize(4) {}
  void Encode(std::u16string_view chars, TBytes& out) const override;
  bool Decode(std::span<const uint8_t> bytes, bool strict, std::u16string& out) const override;
  bool DecodeToString(std::span<const uint8_t> bytes, bool strict, UnicodeString& out) const override;

 private:
  uint32_t FCodePage;
  int32_t FMaxCharSize;
};

// UTF-7 (RFC 2152): letters, digits, space, tab, CR, LF and '(),-./:? stay as they are; every other
// character goes base64-encoded between "+" and "-"; "+" itself is written "+-".
class TUTF7Encoding : public TMBCSEncoding {
  VESK_CLASS(TUTF7Encoding, TMBCSEncoding)
  TUTF7Encoding() noexcept : TMBCSEncoding(TNoLookup{}, CP_UTF7) {}
  std::unique_ptr<TEncoding> Clone() const override;
  UnicodeString EncodingName() const override;

 protected:
  TUTF7Encoding(TNoLookup, uint32_t codePage) noexcept : TMBCSEncoding(TNoLookup{}, codePage) {}
  void Encode(std::u16string_view chars, TBytes& out) const override;
  bool Decode(std::span<const uint8_t> bytes, bool strict, std::u16string& out) const override;
};

class TUTF8Encoding : public TUTF7Encoding {
  VESK_CLASS(TUTF8Encoding, TUTF7Encoding)
  TUTF8Encoding() noexcept : TUTF7Encoding(TNoLookup{}, CP_UTF8) {}
  std::unique_ptr<TEncoding> Clone() const override;
  UnicodeString EncodingName() const override;
  TBytes GetPreamble() const override { return {0xEF, 0xBB, 0xBF}; }

 protected:
  void Encode(std::u16string_view chars, TBytes& out) const override;
  bool Decode(std::span<const uint8_t> bytes, bool strict, std::u16string& out) const override;
};

// UTF-16 little-endian (1200).
class TUnicodeEncoding : public TEncoding {
  VESK_CLASS(TUnicodeEncoding, TEncoding)
  TUnicodeEncoding() noexcept = default;
  std::unique_ptr<TEncoding> Clone() const override;
  uint32_t CodePage() const noexcept override { return CP_UTF16LE; }
  UnicodeString EncodingName() const override;
  bool IsSingleByte() const noexcept override { return false; }
  TBytes GetPreamble() const override { return {0xFF, 0xFE}; }

 protected:
  void Encode(std::u16string_view chars, TBytes& out) const override;
  bool Decode(std::span<const uint8_t> bytes, bool strict, std::u16string& out) const override;
};

// UTF-16 big-endian (1201).
class TBigEndianUnicodeEncoding : public TUnicodeEncoding {
  VESK_CLASS(TBigEndianUnicodeEncoding, TUnicodeEncoding)
  TBigEndianUnicodeEncoding() noexcept = default;
  std::unique_ptr<TEncoding> Clone() const override;
  uint32_t CodePage() const noexcept override { return CP_UTF16BE; }
  UnicodeString EncodingName() const override;
  TBytes GetPreamble() const override { return {0xFE, 0xFF}; }

 protected:
  void Encode(std::u16string_view chars, TBytes& out) const override;
  bool Decode(std::span<const uint8_t> bytes, bool strict, std::u16string& out) const override;
};

}  // namespace Vesk
