// Small text utilities: character providers that serve text in chunks, an exact comparison of a string
// with a character buffer, a growing zero-terminated UTF-16 buffer and the column-width calculator of
// text tables.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

// ---- character providers --------------------------------------------------------------------------
//
// A consumer reads chunks until GetNextChunk returns False; that chunk is the last one and is read too.
// The interfaces carry no id: they are handed around, never queried.

template <class CharT>
class IBasicCharacterIndexProvider : public virtual IInterface {
 public:
  // The next piece of the input: Buffer points at its first character, StartIndex is that character's
  // position in the whole input, Count the number of characters. False for the last piece.
  virtual bool GetNextChunk(const CharT*& Buffer, int32_t& StartIndex, int32_t& Count) = 0;
  // Characters the provider already knows to be still pending behind the current chunk. Providers that
  // serve their input in one piece have none: Count 0, result False.
  virtual bool GetPendingCount(int32_t& Count) = 0;
};

template <class CharT>
class IBasicCharacterProvider : public virtual IInterface {
 public:
  virtual bool GetNextChunk(const CharT*& Buffer, int32_t& Count) = 0;
  virtual bool GetPendingCount(int32_t& Count) = 0;
};

using IWideCharacterIndexProvider = IBasicCharacterIndexProvider<char16_t>;
using IWideCharacterProvider = IBasicCharacterProvider<char16_t>;
using ICharacterIndexProvider = IBasicCharacterIndexProvider<char>;
using ICharacterProvider = IBasicCharacterProvider<char>;

namespace Detail {

// Serves one string as a single chunk. The object is reused for many inputs by calling Init again.
template <class CharT>
class TStringCharacterIndexProvider : public TInterfacedObject,
                                      public IBasicCharacterProvider<CharT>,
                                      public IBasicCharacterIndexProvider<CharT> {
 public:
  using TString = BasicRefString<CharT>;

  // Keeps a reference to Value so that the buffer handed out stays valid until the next Init.
  void Init(const TString& Value) noexcept {
    FValue = Value;
    FBuffer = FValue.data();
    FBufferSize = static_cast<uint32_t>(FValue.Length());
  }
  // Serves Value without holding it: its characters must stay until the next Init.
  void InitView(std::basic_string_view<CharT> Value) noexcept {
    FValue = TString();
    FBuffer = Value.empty() ? FValue.data() : Value.data();
    FBufferSize = static_cast<uint32_t>(Value.size());
  }

  bool GetNextChunk(const CharT*& Buffer, int32_t& StartIndex, int32_t& Count) override {
    Buffer = FBuffer;
    StartIndex = 0;
    Count = static_cast<int32_t>(FBufferSize);
    return false;
  }
  bool GetNextChunk(const CharT*& Buffer, int32_t& Count) override {
    Buffer = FBuffer;
    Count = static_cast<int32_t>(FBufferSize);
    return false;
  }
  bool GetPendingCount(int32_t& Count) override {
    Count = 0;
    return false;
  }

 private:
  uint32_t FBufferSize = 0;
  const CharT* FBuffer = TString().data();
  TString FValue;
};

}  // namespace Detail

class TWideCharacterIndexProvider final : public Detail::TStringCharacterIndexProvider<char16_t> {
  VESK_CLASS(TWideCharacterIndexProvider, TInterfacedObject)
};

class TCharacterIndexProvider final : public Detail::TStringCharacterIndexProvider<char> {
  VESK_CLASS(TCharacterIndexProvider, TInterfacedObject)
};

// True when S holds exactly the Count characters at Chars (code unit by code unit).
bool SameStringChars(const UnicodeString& S, const char16_t* Chars, int32_t Count) noexcept;

// ---- TUnicodeStringStream ------------------------------------------------------------------------

// A growing UTF-16 buffer in which text is assembled piece by piece. The character behind the text is
// always 0 once something was written, so Buffer can be read as a zero-terminated text.
class TUnicodeStringStream : public TObject {
  VESK_CLASS(TUnicodeStringStream, TObject)
  TUnicodeStringStream() noexcept = default;
  TUnicodeStringStream(const TUnicodeStringStream&) = delete;
  TUnicodeStringStream& operator=(const TUnicodeStringStream&) = delete;
  ~TUnicodeStringStream() override;

  void Write(const UnicodeString& Value);
  // Inline where the character and the terminating zero fit (the parser writes string literals so).
  void WriteChar(char16_t Value) {
    if (FCount < FCapacity - 2) {
      FBuffer[FCount++] = Value;
      FBuffer[FCount] = 0;
    } else {
      GrowAndWriteChar(Value);
    }
  }
  void WriteChars(const char16_t* Value, int32_t Count);
  // Forgets the text; the buffer and its capacity stay.
  void Clear() noexcept;

  UnicodeString AsString() const { return UnicodeString(FBuffer, static_cast<std::size_t>(FCount)); }
  int32_t Count() const noexcept { return FCount; }
  const char16_t* Buffer() const noexcept { return FBuffer; }
  int32_t Capacity() const noexcept { return FCapacity; }
  // Raises EUtilsInvalidOperation when Value leaves no room for the text and its terminating zero.
  void SetCapacity(int32_t Value);

 private:
  // Appends Count characters (Count > 0), growing the buffer when Needed characters would not fit.
  void Append(const char16_t* Value, int32_t Count, int64_t Needed, int64_t NewCapacity);
  void GrowAndWriteChar(char16_t Value);
  void Reallocate(int32_t NewCapacity);

  char16_t* FBuffer = nullptr;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
};

// ---- TTextColumnManager --------------------------------------------------------------------------

// Column widths of a text table whose cells may span several columns. Width requests are collected
// first; the first read freezes the manager and fixes the width of every column.
class TTextColumnManager : public TObject {
  VESK_CLASS(TTextColumnManager, TObject)

  struct TColumnSizeNode;
  using PColumnSizeNode = TColumnSizeNode*;
  // One node per distinct (span, column) pair.
  struct TColumnSizeNode {
    PColumnSizeNode RecNext;  // in-order list: by span, then by column
    PColumnSizeNode RecPrev;
    PColumnSizeNode RecLess;  // balanced search tree over the same order
    PColumnSizeNode RecMore;
    int32_t RecColumIndex;
    int32_t RecSpan;
    int32_t RecWidth;
  };

  static constexpr int32_t NodesPerPage = 1024;
  struct TColumnSizeNodePage;
  using PColumnSizeNodePage = TColumnSizeNodePage*;
  struct TColumnSizeNodePage {
    TColumnSizeNode RecNodes[NodesPerPage];
    int32_t RecUsed;
    PColumnSizeNodePage RecNext;
  };

  // The width of one column that received width when the manager froze; columns not listed are 0 wide.
  struct TColumnWidthRecord {
    int32_t RecColumn;
    int32_t RecWidth;
    int64_t RecWidthBefore;  // sum of the widths of all listed columns left of this one
  };

  TTextColumnManager() noexcept = default;
  TTextColumnManager(const TTextColumnManager&) = delete;
  TTextColumnManager& operator=(const TTextColumnManager&) = delete;
  ~TTextColumnManager() override;

  // Records that a cell starting at ColumIndex and spanning Span columns needs Width. Raises
  // ETextColumnManager once the manager has been read, and for a negative column or a span below 1.
  void RequestColumnWidth(int32_t ColumIndex, int32_t Span, int32_t Width);
  // The width of Span columns from ColumIndex on, cut at the last column; 0 when ColumIndex is at or
  // beyond the column count or Span is below 1. The first call freezes the manager.
  int32_t GetColumnWidth(int32_t ColumIndex, int32_t Span);
  // The largest ColumIndex + Span of all requests; reading it does not freeze the manager.
  int32_t ColumnCount() const noexcept { return FColumnCount; }

 private:
  PColumnSizeNode NewNode();
  void RebuildTree() noexcept;
  void Freeze();
  // Sum of the widths of the columns below Column (frozen manager only).
  int64_t WidthBelow(int64_t Column) const noexcept;

  bool FReadOnly = false;
  // Only the columns that carry width are kept, so that a wide span costs no memory per column.
  std::vector<TColumnWidthRecord> FColumnWidths;
  int32_t FColumnCount = 0;
  PColumnSizeNode FNodeRoot = nullptr;
  PColumnSizeNode FNodeHead = nullptr;
  PColumnSizeNode FNodeTail = nullptr;
  PColumnSizeNodePage FColumnSizeNodePageHead = nullptr;
  int32_t FNodeCount = 0;
};

}  // namespace Vesk
