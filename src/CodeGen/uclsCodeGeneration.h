// The text-file slicer and the text helpers of generated code.
//
// Scripts generate source code into existing files: a file holds named regions between marker
// comments, and the slicer reads the file, lets the script read and replace the text of each region,
// and writes the file back with everything outside the regions, the file's encoding and its byte-order
// mark untouched. Markers, by language (the name stands between the two parts of the start marker):
//   etDelphi  {$REGION 'name'}  ...  {$ENDREGION}
//   etCSharp  /*--<name*/       ...  /*>--*/
//   etXml     <!--<-<name-->    ...  <!-->->-->
// The markers are searched for as bytes of the file's encoding, one code unit at a time, and a marker
// counts only where the bytes before it (since the last marker) decode without error, so that no
// marker is found in the middle of a character. The region's text runs from behind its start marker
// to the start of its end marker.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "Platform/Classes/Encodings.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

// Messages of the area, raised as EVeskCodeGenUclsCodeGenerationException.
inline constexpr const char16_t* SCodeGenFragmentNotFound = u"Fragment not found: %s";
inline constexpr const char16_t* SCodeGenMissingFragmentName = u"Missing text fragment name";
inline constexpr const char16_t* SCodeGenFragmentExists = u"Text fragment %s already exists";
inline constexpr const char16_t* SCodeGenUnterminatedFragment = u"Unterminated named text fragment (%s)";
inline constexpr const char16_t* SCodeGenUnterminatedStart = u"Unterminated start of named text fragment";

VESK_EXCEPTION(ECodeGenerationException, Exception)
VESK_EXCEPTION(EVeskCodeGenUclsCodeGenerationException, ECodeGenerationException)

enum TEncapsulationType : uint8_t { etDelphi, etCSharp, etXml };

enum TTextFragmentType : uint8_t {
  tfBOM,                   // the byte-order mark
  tfStaticText,            // text outside named regions, markers included
  tfVariableOriginalText,  // a named region's text as read
  tfVariableNewText,       // a named region whose text was replaced
};

struct TTextFragment;
using PTextFragment = TTextFragment*;
struct TTextFragment {
  const uint8_t* RecOriginalData = nullptr;  // start of the fragment in the bytes read
  int64_t RecLength = 0;                     // its length in bytes (64-bit: a file may pass 2 GiB)
  UnicodeString RecName;                     // the region's name; empty for other fragments
  TBytes RecNewData;                         // the replacement text, in the file's encoding
  PTextFragment RecNext = nullptr;
  TTextFragmentType RecType = tfStaticText;
};

class TTextFileSlicer;

// One named region of a slicer; the slicer owns it.
class TNamedTextFragment : public TObject {
  VESK_CLASS(TNamedTextFragment, TObject)
  TNamedTextFragment(PTextFragment TextFragment, TTextFileSlicer* Slicer) noexcept
      : FTextFragment(TextFragment), FSlicer(Slicer) {}

  // The replacement when the region was replaced, else the text read; bytes that the slicer's encoding
  // cannot decode raise EOSError (ERROR_NO_UNICODE_TRANSLATION).
  UnicodeString Text() const;
  // Encodes Value with the slicer's encoding (no byte-order mark) and marks the region replaced.
  void SetText(const UnicodeString& Value);
  const UnicodeString& Name() const noexcept { return FTextFragment->RecName; }

 private:
  PTextFragment FTextFragment;
  TTextFileSlicer* FSlicer;
};

class TTextFileSlicer : public TObject {
  VESK_CLASS(TTextFileSlicer, TObject)
  // Reads the whole file and slices it. Without an Encoding a UTF-8 or UTF-16 byte-order mark selects
  // the encoding, else the ANSI code page is used; with one, only its own mark counts as a mark. The
  // slicer keeps its own copy of an Encoding that is not one of the shared ones. File errors are the
  // stream's (EFOpenError); marker errors raise EVeskCodeGenUclsCodeGenerationException.
  TTextFileSlicer(const UnicodeString& Filename, TEncoding* Encoding, TEncapsulationType EncapsulationType);
  ~TTextFileSlicer() override;

  // The region of that name (compared without regard to case), or null; with ExceptionOnNotFound a
  // missing region raises "Fragment not found: %s".
  TNamedTextFragment* FindFragment(const UnicodeString& Name, bool ExceptionOnNotFound);
  UnicodeString GetFragment(const UnicodeString& Name);
  // A missing region does nothing, or raises with ExceptionOnNotFound.
  void SetFragment(const UnicodeString& Name, const UnicodeString& Text, bool ExceptionOnNotFound);
  void SetFragmentExc(const UnicodeString& Name, const UnicodeString& Value) { SetFragment(Name, Value, true); }

  // Writes Filename whole (WriteFileReplacing) with every fragment in order: the mark, static text and
  // unchanged regions as read, replaced regions with their new bytes.
  void SaveToFile(const UnicodeString& Filename);
  // Saves to the slicer's own file only when its regions differ from what the file holds: the bytes
  // read, or what the slicer last wrote there. Otherwise the file is not touched (neither its bytes nor
  // its modification time).
  void UpdateFile();

  TEncoding* Encoding() const noexcept { return FEncoding; }
  const UnicodeString& Filename() const noexcept { return FFilename; }
  // The fragments in file order.
  PTextFragment Head() const noexcept { return FHead; }
  // The region names, sorted, each with its TNamedTextFragment as object.
  const TStringList& NamedTextFragments() const noexcept { return *FNamedTextFragments; }

 private:
  void SliceText(int32_t BOMLength, TEncapsulationType EncapsulationType);
  void AddTextFragment(TTextFragmentType Type, int64_t Start, int64_t End, const UnicodeString& Name);
  // The bytes SaveToFile writes.
  TBytes Content() const;
  void WriteContent(const UnicodeString& Filename, const TBytes& Content);

  PTextFragment FHead = nullptr;
  PTextFragment FTail = nullptr;
  TBytes FBuf;
  std::unique_ptr<TStringList> FNamedTextFragments;
  TEncoding* FEncoding = nullptr;
  std::unique_ptr<TEncoding> FOwnedEncoding;  // set when FEncoding is the slicer's own copy
  UnicodeString FFilename;
  std::deque<TTextFragment> FFragments;  // owns the records; their addresses stay put
  std::optional<TBytes> FWritten;        // what the slicer last wrote to its own file
};

// Puts IndentLevel x IndentSize blanks in front of every line (lines end at a line feed) that holds a
// character other than carriage return, line feed and blank. A negative product indents nothing.
UnicodeString IndentText(const UnicodeString& Text, int32_t IndentLevel, int32_t IndentSize);
// An identifier made of the ASCII letters and digits of Description: each word after the first starts
// with a capital, the first too with InitCap; "AIdentifier" when nothing is left.
UnicodeString TextToIdentifier(const UnicodeString& Description, bool InitCap);
// Text as a Delphi string literal: control characters and apostrophes outside a quoted run as "#n",
// runs of other characters quoted, joined by "+".
UnicodeString TextToDelphiLiteral(const UnicodeString& Text);

}  // namespace Vesk
