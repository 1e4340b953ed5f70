// TStrings, the abstract list of text lines that may each carry an object, and TStringList, the
// concrete list with sorting, duplicate handling and case sensitivity.
//
// Indexes are 0-based, as the runtime's lists count them. Every index and size is checked before the
// storage is touched; a bad one raises EStringListError with the runtime's own text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Classes/Persistent.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Sets.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

class TEncoding;
class TStream;
class TStringList;

// What adding a string that a sorted list already holds does. The list stores the ordinal as given
// (0 to 255); ordinals above dupError add the string like dupAccept.
enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

enum TStringsOption : uint8_t {
  soStrictDelimiter,    // only the delimiter separates items of DelimitedText, blanks do not
  soWriteBOM,           // saving writes the encoding's byte-order mark
  soTrailingLineBreak,  // Text ends the last line with a line break too
  soUseLocale,          // lines compare by Unicode case folding rather than A-Z folding
};
using TStringsOptions = TSet<TStringsOption, 8>;

using TNotifyEvent = std::function<void(TObject* Sender)>;
// Compares two lines of List by index; negative, zero or positive as Index1 orders before, with or
// after Index2.
using TStringListSortCompare = std::function<int(TStringList& List, int32_t Index1, int32_t Index2)>;

class TStrings : public TPersistent {
  VESK_CLASS(TStrings, TPersistent)
  TStrings();
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  ~TStrings() override;

  // The most lines a list holds; also the largest Capacity.
  static constexpr int32_t MaxListSize = 0x7FFFFFFF / 16;

  // ---- lines ------------------------------------------------------------------------------------
  virtual int32_t Add(const UnicodeString& S);
  virtual int32_t AddObject(const UnicodeString& S, TObject* AObject);
  void Append(const UnicodeString& S) { Add(S); }
  // Adds every line of Strings with its object, in order (Strings may be this list).
  virtual void AddStrings(const TStrings& Strings);
  // Copies another string list: its lines, objects, separators, encodings and options. Any other
  // source, null included, raises EConvertError "Cannot assign a %s to a %s".
  void Assign(const TPersistent* Source) override;
  virtual void Clear() = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void Insert(int32_t Index, const UnicodeString& S) = 0;
  virtual void InsertObject(int32_t Index, const UnicodeString& S, TObject* AObject);
  virtual void Exchange(int32_t Index1, int32_t Index2);
  // Moves line CurIndex with its object so that it becomes line NewIndex.
  virtual void Move(int32_t CurIndex, int32_t NewIndex);
  // Same lines in the same order, compared exactly; objects are not compared.
  bool Equals(const TStrings& Strings) const;

  virtual int32_t IndexOf(const UnicodeString& S) const;
  virtual int32_t IndexOfName(const UnicodeString& Name) const;
  virtual int32_t IndexOfObject(const TObject* AObject) const;

  UnicodeString Strings(int32_t Index) const { return Get(Index); }
  void SetStrings(int32_t Index, const UnicodeString& S) { Put(Index, S); }
  TObject* Objects(int32_t Index) const { return GetObject(Index); }
  void SetObjects(int32_t Index, TObject* AObject) { PutObject(Index, AObject); }
  int32_t Count() const { return GetCount(); }
  int32_t Capacity() const { return GetCapacity(); }
  void SetCapacity(int32_t NewCapacity) { DoSetCapacity(NewCapacity); }

  // Brackets nest by count; an EndUpdate without its BeginUpdate does nothing.
  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const noexcept { return FUpdateCount; }

  // ---- name=value pairs -------------------------------------------------------------------------
  // The text before the first NameValueSeparator of line Index; empty when the line has none.
  UnicodeString Names(int32_t Index) const;
  // The text after the first separator of the first line named Name; empty when there is none.
  UnicodeString Values(const UnicodeString& Name) const;
  // A non-empty value rewrites the named line (or appends one); an empty value deletes it.
  void SetValues(const UnicodeString& Name, const UnicodeString& Value);
  // Empty for a negative Index or a line without separator.
  UnicodeString ValueFromIndex(int32_t Index) const;
  // A non-empty value rewrites line Index as its name, the separator and the value (a negative Index
  // appends such a line); an empty value deletes line Index (nothing for a negative Index).
  void SetValueFromIndex(int32_t Index, const UnicodeString& Value);
  char16_t NameValueSeparator() const noexcept { return FNameValueSeparator; }
  void SetNameValueSeparator(char16_t C) noexcept { FNameValueSeparator = C; }

  // ---- text forms -------------------------------------------------------------------------------
  // Every line followed by LineBreak (the last one only while TrailingLineBreak is on).
  UnicodeString Text() const;
  // Replaces the lines by the pieces between occurrences of LineBreak; with the default CR LF, a CR, an
  // LF or both together end a line. A break at the very end adds no empty line.
  void SetText(const UnicodeString& Value);
  const UnicodeString& LineBreak() const noexcept { return FLineBreak; }
  void SetLineBreak(const UnicodeString& Value) { FLineBreak = Value; }

  // Items separated by Delimiter, quoted with QuoteChar where they hold the delimiter, the quote or
  // (unless StrictDelimiter) a blank or control character.
  UnicodeString DelimitedText() const;
  void SetDelimitedText(const UnicodeString& Value);
  // DelimitedText with "," and the double quote, whatever Delimiter and QuoteChar hold.
  UnicodeString CommaText() const;
  void SetCommaText(const UnicodeString& Value);
  char16_t Delimiter() const noexcept { return FDelimiter; }
  void SetDelimiter(char16_t C) noexcept { FDelimiter = C; }
  char16_t QuoteChar() const noexcept { return FQuoteChar; }
  void SetQuoteChar(char16_t C) noexcept { FQuoteChar = C; }

  TStringsOptions Options() const noexcept { return FOptions; }
  void SetOptions(TStringsOptions Value) noexcept { FOptions = Value; }
  bool StrictDelimiter() const noexcept { return FOptions.Contains(soStrictDelimiter); }
  void SetStrictDelimiter(bool Value) noexcept { SetOption(soStrictDelimiter, Value); }
  bool WriteBOM() const noexcept { return FOptions.Contains(soWriteBOM); }
  void SetWriteBOM(bool Value) noexcept { SetOption(soWriteBOM, Value); }
  bool TrailingLineBreak() const noexcept { return FOptions.Contains(soTrailingLineBreak); }
  void SetTrailingLineBreak(bool Value) noexcept { SetOption(soTrailingLineBreak, Value); }
  bool UseLocale() const noexcept { return FOptions.Contains(soUseLocale); }
  void SetUseLocale(bool Value) noexcept { SetOption(soUseLocale, Value); }

  // ---- files, streams and encodings ------------------------------------------------------------
  // Loading decodes with Encoding when given (skipping its own byte-order mark), else with the
  // encoding that the byte-order mark names, else with DefaultEncoding, and keeps that encoding as the
  // list's Encoding. The list changes only once the whole text is read and decoded.
  void LoadFromFile(const UnicodeString& FileName, TEncoding* Encoding = nullptr);
  void LoadFromStream(TStream& Stream, TEncoding* Encoding = nullptr);
  // Saving encodes Text with Encoding when given, else with the list's Encoding, else with
  // DefaultEncoding, preceded by its byte-order mark while WriteBOM is on. The file is created only
  // once the text is encoded.
  void SaveToFile(const UnicodeString& FileName, TEncoding* Encoding = nullptr) const;
  void SaveToStream(TStream& Stream, TEncoding* Encoding = nullptr) const;
  // A standard (shared) encoding is kept by reference, any other is copied and the copy owned; null
  // selects the shared ANSI encoding.
  TEncoding* DefaultEncoding() const;
  void SetDefaultEncoding(TEncoding* Value);
  // The encoding of the last load; null before any.
  TEncoding* Encoding() const noexcept { return FEncoding; }

 protected:
  // The primitives a concrete list provides. Get and GetObject check Index.
  virtual UnicodeString Get(int32_t Index) const = 0;
  virtual int32_t GetCount() const = 0;
  virtual TObject* GetObject(int32_t Index) const;
  virtual void Put(int32_t Index, const UnicodeString& S);
  virtual void PutObject(int32_t Index, TObject* AObject);
  virtual int32_t GetCapacity() const { return GetCount(); }
  virtual void DoSetCapacity(int32_t NewCapacity) {}
  // Called when the update count leaves or returns to zero.
  virtual void SetUpdateState(bool Updating) {}
  // The list's comparison of lines (IndexOf, IndexOfName, sorting).
  virtual int CompareStrings(std::u16string_view S1, std::u16string_view S2) const;
  // Raises when lines may not be rewritten in place (a sorted list).
  virtual void CheckPutAllowed() const {}

  [[noreturn]] static void Error(const char16_t* Msg, int32_t Data);
  [[noreturn]] static void Error(const char16_t* Msg);
  void CheckIndex(int32_t Index, int32_t Count) const {
    if (Index < 0 || Index >= Count) Error(ClassesConsts::SListIndexError, Index);
  }
  void SetEncoding(TEncoding* Value);

 private:
  void SetOption(TStringsOption O, bool Value) noexcept {
    if (Value) FOptions.Include(O);
    else FOptions.Exclude(O);
  }
  UnicodeString GetDelimited(char16_t Delim, char16_t Quote) const;
  // The bytes that saving writes: the mark (while WriteBOM is on) and Text, encoded.
  std::vector<uint8_t> EncodeText(TEncoding* Encoding) const;
  void SetDelimited(const UnicodeString& Value, char16_t Delim, char16_t Quote);
  // Keeps Value in Slot under the ownership rule of encodings; Owned holds a private copy.
  static void KeepEncoding(TEncoding* Value, TEncoding*& Slot, std::unique_ptr<TEncoding>& Owned);

  UnicodeString FLineBreak;
  TEncoding* FDefaultEncoding = nullptr;  // null: the shared ANSI encoding
  TEncoding* FEncoding = nullptr;
  std::unique_ptr<TEncoding> FOwnedDefaultEncoding;
  std::unique_ptr<TEncoding> FOwnedEncoding;
  int32_t FUpdateCount = 0;
  TStringsOptions FOptions;
  char16_t FDelimiter = u',';
  char16_t FQuoteChar = u'"';
  char16_t FNameValueSeparator = u'=';
};

// Opens an update bracket for the lifetime of the guard.
class TStringsUpdate {
 public:
  explicit TStringsUpdate(TStrings& S) : FStrings(S) { FStrings.BeginUpdate(); }
  ~TStringsUpdate() { FStrings.EndUpdate(); }
  TStringsUpdate(const TStringsUpdate&) = delete;
  TStringsUpdate& operator=(const TStringsUpdate&) = delete;

 private:
  TStrings& FStrings;
};

class TStringList : public TStrings {
  VESK_CLASS(TStringList, TStrings)
  TStringList() = default;
  // A list that owns the objects of its lines frees them when they leave it (Delete, Clear,
  // destruction); replacing a line's object through Objects does not free the old one.
  explicit TStringList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}
  ~TStringList() override;

  int32_t Add(const UnicodeString& S) override;
  int32_t AddObject(const UnicodeString& S, TObject* AObject) override;
  void Assign(const TPersistent* Source) override;
  void Clear() override;
  void Delete(int32_t Index) override;
  void Insert(int32_t Index, const UnicodeString& S) override;
  void InsertObject(int32_t Index, const UnicodeString& S, TObject* AObject) override;
  void Exchange(int32_t Index1, int32_t Index2) override;
  void Move(int32_t CurIndex, int32_t NewIndex) override;
  int32_t IndexOf(const UnicodeString& S) const override;

  // Binary search under the list's comparison (meaningful on a sorted list). True when found; Index
  // receives the first matching line, else the place where S would be inserted.
  bool Find(const UnicodeString& S, int32_t& Index) const;
  // Sorts the lines with their objects; does nothing on a sorted list or one of fewer than two lines.
  // The order of lines that compare equal is kept.
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare& Compare);

  bool Sorted() const noexcept { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const noexcept { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) noexcept { FDuplicates = Value; }
  bool CaseSensitive() const noexcept { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  bool OwnsObjects() const noexcept { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) noexcept { FOwnsObjects = Value; }

  // Called before and after each change while no update bracket is open, and when the outermost
  // bracket opens and closes.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  UnicodeString Get(int32_t Index) const override;
  int32_t GetCount() const override { return static_cast<int32_t>(FList.size()); }
  TObject* GetObject(int32_t Index) const override;
  void Put(int32_t Index, const UnicodeString& S) override;
  void PutObject(int32_t Index, TObject* AObject) override;
  int32_t GetCapacity() const override { return static_cast<int32_t>(FList.capacity()); }
  void DoSetCapacity(int32_t NewCapacity) override;
  void SetUpdateState(bool Updating) override;
  int CompareStrings(std::u16string_view S1, std::u16string_view S2) const override;
  void CheckPutAllowed() const override;

  virtual void Changed();
  virtual void Changing();
  // Inserts without any sorted or duplicate check; Index is known to be valid.
  virtual void InsertItem(int32_t Index, const UnicodeString& S, TObject* AObject);

 private:
  // The object beside a string keeps the serial it had when stored, so that one freed meanwhile reads as
  // freed (TObjectReference::Stale) also after a new object took its address, and an owning list never
  // frees it twice. A value that was no live object when stored (a number kept as a tag) reads back as
  // it was.
  struct TStringItem {
    UnicodeString FString;
    TObject* FObject = nullptr;
    uint32_t FSerial = 0;

    TStringItem(UnicodeString S, TObject* O) noexcept : FString(std::move(S)) { SetObject(O); }
    void SetObject(TObject* O) noexcept {
      FObject = O;
      FSerial = O ? TObject::SerialOfLive(O) : 0;
    }
    TObject* Object() const noexcept {
      return FSerial == 0 || TObject::SerialOfLive(FObject) == FSerial ? FObject : TObjectReference::Stale(FObject);
    }
    // The object to free with the item: null for a freed one and for a tag.
    TObject* OwnedObject() const noexcept {
      return FSerial != 0 && TObject::SerialOfLive(FObject) == FSerial ? FObject : nullptr;
    }
  };
  void SortBy(const std::function<bool(int32_t, int32_t)>& Less);
  void ReleaseObjects(std::vector<TStringItem>& Items) noexcept;

  std::vector<TStringItem> FList;
  TDuplicates FDuplicates = dupIgnore;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
};

}  // namespace Vesk
