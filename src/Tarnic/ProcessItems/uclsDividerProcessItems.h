// The divider statement: a range cut into named segments whose sizes are expressions, laid out anew
// at every run of the statement, and the script functions that read a segment's place.
//
// The segment tree is built at load time and owned by its statement. Each run forgets the cached
// values, evaluates the root's start and lays the segments out one after another; a segment's size
// is evaluated once per run, on first demand (during the layout, or earlier when another size
// expression asks for it). Children are not fitted into their parent: their sizes add up from the
// parent's start. A Shared group takes no room, so its children overlap with the siblings after it.
//
// Every evaluated value has a flag that is set while its expression runs, so that expressions that
// ask for each other end in an error instead of recursing without end.
#pragma once

#include <cstdint>
#include <memory>

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

namespace Vesk {

class TIdentifierRegister;

enum TSegmenItem : uint8_t { svSpacing, svStarts, svEnds };
using TSegmentItems = TSet<TSegmenItem, 8>;

// A node with children; destroying it destroys them.
class TSpacingObject : public TObject {
  VESK_CLASS(TSpacingObject, TObject)
  TSpacingObject() = default;
  ~TSpacingObject() override;
  // Forgets the cached values of the subtree and recounts the children.
  virtual void Init();
  // Lays the node out from Starts and answers where the next sibling starts.
  virtual void Align(double Starts, double& SiblingStarts) = 0;
  void AlignChildren(double Starts);
  // Appends Child after Tail (as the first child when Tail is null); the node owns it from now on.
  void AppendChild(TSpacingObject* Child, TSpacingObject* Tail) noexcept;
  uint32_t ChildCount() const noexcept { return FChildCount; }

 protected:
  TSpacingObject* FFirstChild = nullptr;
  TSpacingObject* FNextSibling = nullptr;
  uint32_t FChildCount = 0;
};

class TSharedSpacingObject : public TSpacingObject {
  VESK_CLASS(TSharedSpacingObject, TSpacingObject)
  TSharedSpacingObject() = default;
  void Align(double Starts, double& SiblingStarts) override;
};

class TBaseSegment : public TSpacingObject {
  VESK_CLASS(TBaseSegment, TSpacingObject)
  explicit TBaseSegment(TBaseSegment* Parent) noexcept : FParent(Parent) {}
  virtual double GetSpacing() = 0;
  // The values of the current layout; "Invalid operation" before the segment was laid out.
  virtual double GetStarts();
  virtual double GetEnds();
  void Init() override;
  TBaseSegment* Parent() const noexcept { return FParent; }

 protected:
  // Evaluates VP under Item's recursion flag; Name names the value in the errors.
  double Query(IValueProvider* VP, TSegmenItem Item, const char16_t* Name);

  TBaseSegment* FParent;
  double FStarts = 0, FEnds = 0;
  TSegmentItems FValidItems, FInQueryItems;
};

class TSegment : public TBaseSegment {
  VESK_CLASS(TSegment, TBaseSegment)
  using TBaseSegment::TBaseSegment;
  void Align(double Starts, double& SiblingStarts) override;
  // Never negative: a negative size counts as 0.
  double GetSpacing() override;
  void SetSpacingVP(TComPtr<IValueProvider> Value) noexcept { FSpacingVP = std::move(Value); }

 private:
  TComPtr<IValueProvider> FSpacingVP;
  double FSpacing = 0;
};

// The whole range. Without an end expression its end and size have no value and reading them fails.
class TRootSegment : public TBaseSegment {
  VESK_CLASS(TRootSegment, TBaseSegment)
  TRootSegment(TComPtr<IValueProvider> StartsVP, TComPtr<IValueProvider> EndsVP) noexcept
      : TBaseSegment(nullptr), FStartsVP(std::move(StartsVP)), FEndsVP(std::move(EndsVP)) {}
  void Align(double Starts, double& SiblingStarts) override;
  double GetSpacing() override;
  double GetStarts() override;
  double GetEnds() override;

 private:
  TComPtr<IValueProvider> FStartsVP, FEndsVP;
};

class TDividerProcessItem : public TConditionalBreakableBlockProcessItem {
  VESK_CLASS(TDividerProcessItem, TConditionalBreakableBlockProcessItem)
  TDividerProcessItem(IProcessFlowControl* ProcessFlowControl, std::unique_ptr<TRootSegment> RootSegment);
  ~TDividerProcessItem() override;

 protected:
  void InternalExecute() override;

 private:
  std::unique_ptr<TRootSegment> FRootSegment;
};

// Registers "Spacing", "Parent" and "ChildCount" on the segment type SegmentType, or, with Positions,
// "Starts" and "Ends".
void RegisterSegmentFunctions(TIdentifierRegister& Register, PRegistrationBaseRecord SegmentType,
                              bool Positions);

}  // namespace Vesk
