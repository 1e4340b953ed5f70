// Ini data: TCustomIniFile, the base of every ini class (sections of named values read and written as
// strings, integers, Booleans, dates, times, floats and binary data), TMemIniFile, which holds the whole
// content in memory and reads or writes its file only when created, renamed with reload, or asked to
// UpdateFile, and TIniFile, which works on its file directly: every read reads it, every write writes it.
//
// Every save writes a new file completely and then replaces the old one (WriteFileReplacing), so a
// failure never leaves half a file. Dates, times and floats are text in the process-wide format settings.
//
// The text form is the usual one: "[Section]" lines, "Name=Value" lines below them, ";" comment lines
// and blank lines. Names and values are trimmed; a line without "=" is a name with an empty value; lines
// before the first section and comments are dropped on loading. Files are read as UTF-8 unless a
// byte-order mark or the encoding given names another, or their bytes are not UTF-8 (then the ANSI code
// page, so that a file of another editor keeps its bytes), and written back in the encoding they were
// read with, with a mark only when they had one (UTF-8 with its mark for a new file).
//
// What the file could not give back is refused with EIniFileException before anything changes: a line
// break in a section, name or value, "]" in a section name and "=" in a name.
//
// Sections and names compare without regard to case unless CaseSensitive is set. Duplicate sections
// are merged; with duplicate names the first one answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

class TEncoding;
class TStream;
class TStrings;

VESK_EXCEPTION(EIniFileException, Exception)

// The base keeps only the file name: its storage members raise the abstract-method error until a
// descendant provides them.
class TCustomIniFile : public TObject {
  VESK_CLASS(TCustomIniFile, TObject)
  explicit TCustomIniFile(const UnicodeString& FileName) : FFileName(FileName) {}

  const UnicodeString& FileName() const noexcept { return FFileName; }

  // True when the section holds at least one name.
  virtual bool SectionExists(const UnicodeString& Section) const;
  virtual UnicodeString ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                                   const UnicodeString& Default) const;
  virtual void WriteString(const UnicodeString& Section, const UnicodeString& Ident,
                           const UnicodeString& Value);
  // Default when the name is missing or its text is no integer (decimal, or hexadecimal after "$" or "0x").
  virtual int32_t ReadInteger(const UnicodeString& Section, const UnicodeString& Ident,
                              int32_t Default) const;
  virtual void WriteInteger(const UnicodeString& Section, const UnicodeString& Ident, int32_t Value);
  // The value read as an integer, True when it is not 0.
  virtual bool ReadBool(const UnicodeString& Section, const UnicodeString& Ident, bool Default) const;
  // "1" or "0".
  virtual void WriteBool(const UnicodeString& Section, const UnicodeString& Ident, bool Value);
  // These replace the lines of Strings: the names of a section, the section names, a section's lines
  // as name=value.
  virtual void ReadSection(const UnicodeString& Section, TStrings& Strings) const;
  virtual void ReadSections(TStrings& Strings) const;
  virtual void ReadSectionValues(const UnicodeString& Section, TStrings& Strings) const;
  virtual void EraseSection(const UnicodeString& Section);
  virtual void DeleteKey(const UnicodeString& Section, const UnicodeString& Ident);
  // Writes pending changes to the file.
  virtual void UpdateFile();
  virtual bool ValueExists(const UnicodeString& Section, const UnicodeString& Ident) const;

  // The bytes from Value's position to its end as hexadecimal text, two characters a byte.
  virtual void WriteBinaryStream(const UnicodeString& Section, const UnicodeString& Name, TStream& Value);
  // Decodes the hexadecimal text into bytes written at Value's position (up to the first character
  // that is no hexadecimal pair); the byte count, 0 for a missing or empty value.
  virtual int32_t ReadBinaryStream(const UnicodeString& Section, const UnicodeString& Name,
                                   TStream& Value) const;
  // Default when the value is missing or is no date, time or number.
  virtual double ReadDate(const UnicodeString& Section, const UnicodeString& Name, double Default) const;
  virtual double ReadDateTime(const UnicodeString& Section, const UnicodeString& Name, double Default) const;
  virtual double ReadTime(const UnicodeString& Section, const UnicodeString& Name, double Default) const;
  virtual double ReadFloat(const UnicodeString& Section, const UnicodeString& Name, double Default) const;
  virtual void WriteDate(const UnicodeString& Section, const UnicodeString& Name, double Value);
  virtual void WriteDateTime(const UnicodeString& Section, const UnicodeString& Name, double Value);
  virtual void WriteTime(const UnicodeString& Section, const UnicodeString& Name, double Value);
  virtual void WriteFloat(const UnicodeString& Section, const UnicodeString& Name, double Value);

 protected:
  UnicodeString FFileName;
};

namespace IniFiles {
// Hashing and comparing names, folding A-Z unless Fold is false.
struct TNameHash {
  using is_transparent = void;
  bool Fold = true;
  std::size_t operator()(std::u16string_view S) const noexcept;
};
struct TNameEqual {
  using is_transparent = void;
  bool Fold = true;
  bool operator()(std::u16string_view A, std::u16string_view B) const noexcept;
};
}  // namespace IniFiles

class TMemIniFile : public TCustomIniFile {
  VESK_CLASS(TMemIniFile, TCustomIniFile)
  // Loads FileName when it names an existing file (an empty name or a missing file: no content). With
  // Encoding null the file's byte-order mark decides, else UTF-8; the encoding is kept for saving.
  // Encoding is not owned; should it be freed first, UTF-8 takes its place.
  explicit TMemIniFile(const UnicodeString& FileName, TEncoding* Encoding = nullptr,
                       bool CaseSensitive = false);
  ~TMemIniFile() override;

  UnicodeString ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                           const UnicodeString& Default) const override;
  void WriteString(const UnicodeString& Section, const UnicodeString& Ident,
                   const UnicodeString& Value) override;
  void ReadSection(const UnicodeString& Section, TStrings& Strings) const override;
  void ReadSections(TStrings& Strings) const override;
  void ReadSectionValues(const UnicodeString& Section, TStrings& Strings) const override;
  void EraseSection(const UnicodeString& Section) override;
  void DeleteKey(const UnicodeString& Section, const UnicodeString& Ident) override;
  bool ValueExists(const UnicodeString& Section, const UnicodeString& Ident) const override;
  // Saves the whole text to FileName; the file is replaced only once the new one is written completely.
  void UpdateFile() override;

  // Removes every section.
  void Clear();
  // Appends the text to List: per section its name in brackets, its lines, then an empty line.
  void GetStrings(TStrings& List) const;
  // Replaces the whole content by what the lines of List hold.
  void SetStrings(const TStrings& List);
  // A new file name; with Reload the content becomes that file's (empty when it does not exist).
  void Rename(const UnicodeString& FileName, bool Reload);
  bool CaseSensitive() const noexcept { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  // The encoding kept for saving; null when none was given or found, or once the one given was freed.
  TEncoding* Encoding() const noexcept { return LiveEncoding(); }

 private:
  // Sections and names are found through hash indexes (the first of equal names answers). The hash
  // folds A-Z as it reads unless CaseSensitive, so a lookup allocates nothing. Every change of the
  // content keeps the indexes up to date, so reading never writes and readers may share the object.
  using TNameHash = IniFiles::TNameHash;
  using TNameEqual = IniFiles::TNameEqual;
  using TNameIndex = std::unordered_map<std::u16string, uint32_t, TNameHash, TNameEqual>;
  struct TIniValue {
    UnicodeString Name;
    UnicodeString Value;
  };
  struct TIniSection {
    UnicodeString Name;
    std::vector<TIniValue> Values;
    TNameIndex Index{};
  };

  bool SameName(const UnicodeString& A, const UnicodeString& B) const noexcept;
  const TIniSection* FindSection(const UnicodeString& Section) const noexcept;
  TIniSection* FindSection(const UnicodeString& Section) noexcept;
  const TIniValue* FindValue(const UnicodeString& Section, const UnicodeString& Ident) const noexcept;
  void LoadValues();
  TEncoding* LiveEncoding() const noexcept;
  TNameIndex NewIndex() const {
    return TNameIndex(0, TNameHash{!FCaseSensitive}, TNameEqual{!FCaseSensitive});
  }
  void IndexSection(TIniSection& Section);
  void IndexAll();

  std::vector<TIniSection> FSections;
  TNameIndex FSectionIndex;
  TEncoding* FEncoding = nullptr;
  bool FCaseSensitive = false;
  bool FWriteBOM = true;  // a new file gets the mark; a loaded one keeps what it had
};

// Ini data kept in its file: each read loads the file, each write loads it, changes it and saves it
// whole (replacing the old file), so nothing waits for UpdateFile, which does nothing.
class TIniFile : public TCustomIniFile {
  VESK_CLASS(TIniFile, TCustomIniFile)
  explicit TIniFile(const UnicodeString& FileName) : TCustomIniFile(FileName) {}

  UnicodeString ReadString(const UnicodeString& Section, const UnicodeString& Ident,
                           const UnicodeString& Default) const override;
  void WriteString(const UnicodeString& Section, const UnicodeString& Ident,
                   const UnicodeString& Value) override;
  void ReadSection(const UnicodeString& Section, TStrings& Strings) const override;
  void ReadSections(TStrings& Strings) const override;
  void ReadSectionValues(const UnicodeString& Section, TStrings& Strings) const override;
  void EraseSection(const UnicodeString& Section) override;
  void DeleteKey(const UnicodeString& Section, const UnicodeString& Ident) override;
  bool ValueExists(const UnicodeString& Section, const UnicodeString& Ident) const override;
  void UpdateFile() override {}
};

// What a line of ini text is, and where a malformed one goes wrong. The loaders above accept every
// line; a caller that must not lose a line (a configuration read from a file) checks the text first.
enum TIniLineKind : uint8_t {
  ilkBlank,        // empty or blanks only
  ilkComment,      // ";" first
  ilkSection,      // "[Name]"
  ilkValue,        // "Name=Value" or a name alone
  ilkOpenSection,  // "[" without its closing "]"
  ilkEmptyName,    // "=Value"
};
// Kind of Line; Column receives the 1-based column where a malformed line goes wrong.
TIniLineKind ClassifyIniLine(std::u16string_view Line, int32_t& Column) noexcept;

// The first line of Lines that a loader would drop or misread: 0 when there is none, else its 1-based
// number, with Column and the message (a value line before any section, an unclosed section name, a
// value without a name).
int32_t FindIniTextError(const TStrings& Lines, int32_t& Column, const char16_t*& Message);

}  // namespace Vesk
