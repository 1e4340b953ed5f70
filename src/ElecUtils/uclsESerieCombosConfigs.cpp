// The seventeen topologies: one formula each, its inverses, the enumerations of their groups, and the
// class functions that size the searches.
//
// A formula is a template over the number type: double for the searches, TQuantity for GetValue (units
// and uncertainties follow the quantity operators), and TChecked for the solver, which notes every
// division by zero, overflow or invalid operation instead of trapping, so that SolveValue can answer
// False for exactly the cases that would fault.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

#include "ElecUtils/cnstResourceStrings.h"
#include "ElecUtils/uclsESerieCombos.h"
#include "ElecUtils/uclsExceptions.h"
#include "Utils/uclsIntegerLists.h"

VESK_ENUM_TYPEINFO(Vesk::TValueGranularity, u"ExtraCoarse", u"Coarse", u"Fine", u"ExtraFine")
VESK_ENUM_TYPEINFO(Vesk::T4CompConfig, u"A", u"AsB", u"ApB", u"AsBsC", u"ApBpC", u"ApBsC", u"AssBpC",
                   u"AsBsCsD", u"ApBpCpD", u"ApBsCsD", u"AssBpCpD", u"AssBpCsD", u"AppBssCpD", u"AssBssCpD",
                   u"ApBpCsD", u"AssBpCssD", u"ApBsCpD")

namespace Vesk {
namespace {

// A double that remembers whether any operation leading to it faulted.
struct TChecked {
  double V;
  bool Fault = false;
  TChecked(double Value) noexcept : V(Value), Fault(!std::isfinite(Value)) {}  // NOLINT: formulas use 1
  TChecked(double Value, bool F) noexcept : V(Value), Fault(F || !std::isfinite(Value)) {}
};
inline TChecked operator+(const TChecked& X, const TChecked& Y) noexcept {
  return {X.V + Y.V, X.Fault || Y.Fault};
}
inline TChecked operator-(const TChecked& X, const TChecked& Y) noexcept {
  return {X.V - Y.V, X.Fault || Y.Fault};
}
inline TChecked operator*(const TChecked& X, const TChecked& Y) noexcept {
  return {X.V * Y.V, X.Fault || Y.Fault};
}
inline TChecked operator/(const TChecked& X, const TChecked& Y) noexcept {
  return {Y.V == 0.0 ? 0.0 : X.V / Y.V, X.Fault || Y.Fault || Y.V == 0.0};
}

// The parallel value and its inverse (the X with P(X, Y) = R), written as reciprocals.
template <class T>
T P(const T& X, const T& Y) {
  const T One(1.0);
  return One / (One / X + One / Y);
}
template <class T>
T P(const T& X, const T& Y, const T& Z) {
  const T One(1.0);
  return One / ((One / X + One / Y) + One / Z);
}
template <class T>
T PInv(const T& R, const T& Y) {
  const T One(1.0);
  return One / (One / R - One / Y);
}

using TV = TChecked;
// Solvers: V holds A, B, C, D, R; K is the component wanted (0 to 3).
#define VESK_SOLVE(...)                                             \
  static TV Solve(const TV(&V)[5], int K) {                         \
    const TV &A = V[0], &B = V[1], &C = V[2], &D = V[3], &R = V[4]; \
    (void)A;                                                        \
    (void)B;                                                        \
    (void)C;                                                        \
    (void)D;                                                        \
    (void)R;                                                        \
    const TV One(1.0);                                              \
    (void)One;                                                      \
    switch (K) { __VA_ARGS__ }                                      \
    return R;                                                       \
  }

struct FA {
  template <class T>
  static T Of(const T& A) {
    return A;
  }
};
struct FAsB {
  template <class T>
  static T Of(const T& A, const T& B) {
    return A + B;
  }
  VESK_SOLVE(case 0 : return R - B; case 1 : return R - A;)
};
struct FApB {
  template <class T>
  static T Of(const T& A, const T& B) {
    return P(A, B);
  }
  VESK_SOLVE(case 0 : return PInv(R, B); case 1 : return PInv(R, A);)
};
struct FAsBsC {
  template <class T>
  static T Of(const T& A, const T& B, const T& C) {
    return (A + B) + C;
  }
  VESK_SOLVE(case 0 : return (R - B) - C; case 1 : return (R - A) - C; case 2 : return (R - A) - B;)
};
struct FApBpC {
  template <class T>
  static T Of(const T& A, const T& B, const T& C) {
    return P(A, B, C);
  }
  VESK_SOLVE(case 0
             : return R * B * C / ((C - R) * B - R * C);
             case 1
             : return R * A * C / ((C - R) * A - R * C);
             case 2
             : return R * A * B / ((B - R) * A - R * B);)
};
struct FApBsC {
  template <class T>
  static T Of(const T& A, const T& B, const T& C) {
    return P(A, B) + C;
  }
  VESK_SOLVE(case 0 : return PInv(R - C, B); case 1 : return PInv(R - C, A); case 2 : return R - P(A, B);)
};
struct FAssBpC {
  template <class T>
  static T Of(const T& A, const T& B, const T& C) {
    return P(A + B, C);
  }
  VESK_SOLVE(case 0 : return PInv(R, C) - B; case 1 : return PInv(R, C) - A; case 2 : return PInv(R, A + B);)
};
struct FAsBsCsD {
  template <class T>
  static T Of(const T& A, const T& B, const T& C, const T& D) {
    return ((A + B) + C) + D;
  }
  VESK_SOLVE(case 0
             : return ((R - B) - C) - D;
             case 1
             : return ((R - A) - C) - D;
             case 2
             : return ((R - A) - B) - D;
             case 3
             : return ((R - A) - B) - C;)
};
struct FApBpCpD {
  template <class T>
  static T Of(const T& A, const T& B, const T& C, const T& D) {
    const T One(1.0);
    return One / (((One / A + One / B) + One / C) + One / D);
  }
  VESK_SOLVE(case 0
             : return One / (((One / R - One / B) - One / C) - One / D);
             case 1
             : return One / (((One / R - One / A) - One / C) - One / D);
             case 2
             : return One / (((One / R - One / A) - One / B) - One / D);
             case 3
             : return One / (((One / R - One / A) - One / B) - One / C);)
};
struct FApBsCsD {
  template <class T>
  static T Of(const T& A, const T& B, const T& C, const T& D) {
    return (P(A, B) + C) + D;
  }
  VESK_SOLVE(case 0
             : return PInv((R - C) - D, B);
             case 1
             : return PInv((R - C) - D, A);
             case 2
             : return (R - P(A, B)) - D;
             case 3
             : return (R - P(A, B)) - C;)
};
struct FAssBpCpD {
  template <class T>
  static T Of(const T& A, const T& B, const T& C, const T& D) {
    return P(A + B, C, D);
  }
  VESK_SOLVE(case 0
             : return One / ((One / R - One / C) - One / D) - B;
             case 1
             : return One / ((One / R - One / C) - One / D) - A;
             case 2
             : return One / ((One / R - One / (A + B)) - One / D);
             case 3
             : return One / ((One / R - One / (A + B)) - One / C);)
};
struct FAssBpCsD {
  template <class T>
  static T Of(const T& A, const T& B, const T& C, const T& D) {
    return P(A + B, C) + D;
  }
  VESK_SOLVE(case 0
             : return PInv(R - D, C) - B;
             case 1
             : return PInv(R - D, C) - A;
             case 2
             : return PInv(R - D, A + B);
             case 3
             : return R - P(A + B, C);)
};
struct FAppBssCpD {
  template <class T>
  static T Of(const T& A, const T& B, const T& C, const T& D) {
    return P(P(A, B) + C, D);
  }
  VESK_SOLVE(case 0
             : return PInv(PInv(R, D) - C, B);
             case 1
             : return PInv(PInv(R, D) - C, A);
             case 2
             : return PInv(R, D) - P(A, B);
             case 3
             : return PInv(R, P(A, B) + C);)
};
struct FAssBssCpD {
  template <class T>
  static T Of(const T& A, const T& B, const T& C, const T& D) {
    return P((A + B) + C, D);
  }
  VESK_SOLVE(case 0
             : return (PInv(R, D) - B) - C;
             case 1
             : return (PInv(R, D) - A) - C;
             case 2
             : return (PInv(R, D) - A) - B;
             case 3
             : return PInv(R, (A + B) + C);)
};
struct FApBpCsD {
  template <class T>
  static T Of(const T& A, const T& B, const T& C, const T& D) {
    return P(A, B, C) + D;
  }
  VESK_SOLVE(case 0
             : return One / ((One / (R - D) - One / B) - One / C);
             case 1
             : return One / ((One / (R - D) - One / A) - One / C);
             case 2
             : return One / ((One / (R - D) - One / A) - One / B);
             case 3
             : return R - P(A, B, C);)
};
struct FAssBpCssD {
  template <class T>
  static T Of(const T& A, const T& B, const T& C, const T& D) {
    return P(A + B, C + D);
  }
  VESK_SOLVE(case 0
             : return PInv(R, C + D) - B;
             case 1
             : return PInv(R, C + D) - A;
             case 2
             : return PInv(R, A + B) - D;
             case 3
             : return PInv(R, A + B) - C;)
};
struct FApBsCpD {
  template <class T>
  static T Of(const T& A, const T& B, const T& C, const T& D) {
    return P(A, B) + P(C, D);
  }
  VESK_SOLVE(case 0
             : return PInv(R - P(C, D), B);
             case 1
             : return PInv(R - P(C, D), A);
             case 2
             : return PInv(R - P(A, B), D);
             case 3
             : return PInv(R - P(A, B), C);)
};
#undef VESK_SOLVE

// The combined value of N links' doubles.
template <class F, std::size_t N>
inline double ValueOf(const PSerieValueLink (&L)[4]) noexcept {
  if constexpr (N == 1) return L[0]->RecValueE;
  else if constexpr (N == 2) return F::Of(L[0]->RecValueE, L[1]->RecValueE);
  else if constexpr (N == 3) return F::Of(L[0]->RecValueE, L[1]->RecValueE, L[2]->RecValueE);
  else return F::Of(L[0]->RecValueE, L[1]->RecValueE, L[2]->RecValueE, L[3]->RecValueE);
}

inline double ErrorOf(double T, double X) noexcept { return T > X ? T / X - 1 : X / T - 1; }

// Where a candidate can still win. Once a best exists with error d, a positive value x can only beat it
// inside (T / (1 + d'), T * (1 + d')) for each target T, with d' a hair above d: the margin (relative
// 1e-9, absolute 1e-12) is far above the rounding of the error's division and subtraction, so a value
// outside the window would have scored an error of at least d and changed nothing. Values outside it
// skip the divisions. Non-positive values (and NaN) always go through the exact scoring.
//
// When the candidate values are positive and ascending, every topology's value is non-decreasing in each
// component (sums and reciprocals of correctly rounded operations are monotone), so once a combination
// lies above every window, the rest of its innermost loop does too, and so does every later subtree whose
// starting combination is no smaller: the walk stops there. The winner stays the first combination (in
// the design's order) with the smallest error.
struct TWindow {
  double Lo[3], Hi[3];
  double Top;  // the largest Hi
  bool Active = false;
  bool Monotone = false;

  void Set(const double (&Targets)[3], int Count, double Diff) noexcept {
    const double Wide = 1 + (Diff * (1 + 1e-9) + 1e-12);
    Top = 0;
    for (int K = 0; K < Count; ++K) {
      Lo[K] = Targets[K] / Wide;
      Hi[K] = Targets[K] * Wide;
      Top = std::max(Top, Hi[K]);
    }
    Active = true;
  }
  bool Outside(int K, double X) const noexcept { return Active && X > 0 && (X <= Lo[K] || X >= Hi[K]); }
  bool AboveAll(double X) const noexcept { return Monotone && Active && X > 0 && X >= Top; }
};

// Positive and ascending: what the walk's early stop relies on.
bool PositiveAscending(PSerieValueLink Head) noexcept {
  double Last = 0;
  for (PSerieValueLink L = Head; L; L = L->RecNext) {
    if (!(L->RecValueE > 0) || L->RecValueE < Last) return false;
    Last = L->RecValueE;
  }
  return true;
}

// The enumeration of a group: position K starts at the element of position Starts[K] ("from"), or at
// the first element when Starts[K] is negative ("any"); position 0 always starts at the first. The walk
// runs over the set's links gathered into an array (one allocation per search, none per combination).
// Visit scores a combination and answers whether it lies above every window. A level answers True when
// the first combination of its subtree (every deeper position at its start, nothing skipped) did: every
// combination of a later element of the level above is then no smaller, so that loop stops as well.
// Jump gives the innermost loop the next element worth scoring: with positive ascending values it
// passes over a run whose values all lie between two windows by a binary search.
using TStarts = std::array<int8_t, 4>;

struct TWalkState {
  const PSerieValueLink* Links;
  std::size_t Count;
  const TInputAvailabilitySet* Mapping;  // null: no availability (the unscaled search)
  PSerieValueLink L[4] = {};
  std::size_t I[4] = {};
};

template <std::size_t N, TStarts S, std::size_t K = 0, class V, class J>
inline bool Walk(TWalkState& W, TInputAvailabilitySet Avail, V& Visit, J& Jump) {
  bool First = true;
  for (std::size_t P = (K == 0 || S[K] < 0) ? 0 : W.I[S[K]]; P < W.Count; ++P) {
    if constexpr (K + 1 == N) {
      const std::size_t Q = Jump(W, K, P);
      if (Q != P) {
        First = false;
        P = Q;
        if (P >= W.Count) break;
      }
    }
    const TInputAvailabilitySet A = W.Mapping ? Avail & W.Mapping[W.Links[P]->RecIndex] : Avail;
    if (!A) {
      First = false;
      continue;
    }
    W.L[K] = W.Links[P];
    W.I[K] = P;
    bool Above;
    if constexpr (K + 1 == N) Above = Visit(W.L, A);
    else Above = Walk<N, S, K + 1>(W, A, Visit, Jump);
    if (Above) return First;
    First = false;
  }
  return false;
}

// The next position from P whose value may fall inside a window; P itself when its value does, when it
// lies above every window (Visit then ends the loop) or when nothing is known yet.
template <class F, std::size_t N>
std::size_t JumpToWindow(const TWindow& Win, int Windows, TWalkState& W, std::size_t K, std::size_t P) {
  if (!Win.Monotone || !Win.Active) return P;
  auto ValueAt = [&](std::size_t Q) {
    W.L[K] = W.Links[Q];
    return ValueOf<F, N>(W.L);
  };
  const double X = ValueAt(P);
  if (X >= Win.Top) return P;
  double NextLo = Win.Top;
  for (int T = 0; T < Windows; ++T) {
    if (X > Win.Lo[T] && X < Win.Hi[T]) return P;
    if (Win.Lo[T] >= X) NextLo = std::min(NextLo, Win.Lo[T]);
  }
  // Every value up to NextLo lies outside every window: find the first one above it.
  std::size_t Lo = P + 1, Hi = W.Count;
  while (Lo < Hi) {
    const std::size_t Mid = Lo + (Hi - Lo) / 2;
    if (ValueAt(Mid) > NextLo) Hi = Mid;
    else Lo = Mid + 1;
  }
  return Lo;
}

inline std::vector<PSerieValueLink> Gather(PSerieValueLink Head) {
  std::vector<PSerieValueLink> Links;
  for (PSerieValueLink L = Head; L; L = L->RecNext) Links.push_back(L);
  return Links;
}

template <class F, std::size_t N, TStarts S>
void Search(const TMatchParameters& Params, TCombinationMatch& Best) {
  const std::vector<PSerieValueLink> Links = Gather(Params.ValuesHead);
  TWalkState State{Links.data(), Links.size(), nullptr};
  TWindow Win;
  Win.Monotone = PositiveAscending(Params.ValuesHead);
  const double Targets[3] = {Params.Target};
  if (Best.A) Win.Set(Targets, 1, Best.Diff);
  auto Visit = [&](const PSerieValueLink(&C)[4], TInputAvailabilitySet) {
    const double X = ValueOf<F, N>(C);
    if (!Win.Outside(0, X)) {
      const double Err = ErrorOf(Params.Target, X);
      if (!Best.A || Err < Best.Diff) {
        Best = {C[0], C[1], C[2], C[3], Err, X};
        Win.Set(Targets, 1, Err);
      }
    }
    return Win.AboveAll(X);
  };
  auto Jump = [&](TWalkState& W, std::size_t K, std::size_t P) {
    return JumpToWindow<F, N>(Win, 1, W, K, P);
  };
  Walk<N, S>(State, 0xFF, Visit, Jump);
}

template <class F, std::size_t N, TStarts S>
void SearchScaled(const TScaledMatchParameters& Params, TScaledCombinationMatch& Best) {
  // The shifts in the order they are scored: each compared with its own target.
  static constexpr TInputAvailability cShifts[3] = {
      TInputAvailability::ScaledDown, TInputAvailability::NoScaling, TInputAvailability::ScaledUp};
  const double Targets[3] = {Params.TargetUpScale, Params.Target, Params.TargetDownScale};
  const std::vector<PSerieValueLink> Links = Gather(Params.ValuesHead);
  TWalkState State{Links.data(), Links.size(), Params.AvailabilityMapping};
  TWindow Win;
  Win.Monotone = PositiveAscending(Params.ValuesHead);
  if (Best.A) Win.Set(Targets, 3, Best.Diff);
  auto Visit = [&](const PSerieValueLink(&C)[4], TInputAvailabilitySet A) {
    const double X = ValueOf<F, N>(C);
    for (int K = 0; K < 3; ++K) {
      if (!(A & AvailabilityBit(cShifts[K])) || Win.Outside(K, X)) continue;
      const double Err = ErrorOf(Targets[K], X);
      if (!Best.A || Err < Best.Diff) {
        Best = {C[0], C[1], C[2], C[3], cShifts[K], Err, X};
        Win.Set(Targets, 3, Err);
      }
    }
    return Win.AboveAll(X);
  };
  auto Jump = [&](TWalkState& W, std::size_t K, std::size_t P) {
    return JumpToWindow<F, N>(Win, 3, W, K, P);
  };
  Walk<N, S>(State, 0xFF, Visit, Jump);
}

template <class F, std::size_t N>
bool Solve(double& A, double& B, double& C, double& D, double& R, TSolveTarget Target) {
  double* Slots[5] = {&A, &B, &C, &D, &R};
  const TV V[5] = {A, B, C, D, R};
  const int K = static_cast<int>(Target);
  TV Out(0.0);
  if (Target == TSolveTarget::R) {
    if constexpr (N == 2) Out = F::Of(V[0], V[1]);
    else if constexpr (N == 3) Out = F::Of(V[0], V[1], V[2]);
    else Out = F::Of(V[0], V[1], V[2], V[3]);
  } else if (K < static_cast<int>(N)) {
    Out = F::Solve(V, K);
  } else {
    return false;
  }
  if (Out.Fault) return false;
  *Slots[K] = Out.V;
  return true;
}

// The groups' enumerations.
constexpr TStarts cGAB = {0, 0, 0, 0};   // A any, B from A
constexpr TStarts cGABC = {0, 0, 1, 0};  // ... C from B (D from C for four)
constexpr TStarts cGABCD = {0, 0, 1, 2};
constexpr TStarts cG3AB = {0, 0, -1, 0};         // A any, B from A, C any
constexpr TStarts cG4ABgCD = {0, 0, -1, 2};      // A any, B from A, C any, D from C
constexpr TStarts cG4AB = {0, 0, -1, -1};        // A any, B from A, C any, D any
constexpr TStarts cG4ABC = {0, 0, 1, -1};        // A any, B from A, C from B, D any
constexpr TStarts cG4ABgCDfromA = {0, 0, 0, 2};  // A any, B from A, C from A, D from C

// ---- combination counts ----------------------------------------------------------------------------------

using U128 = unsigned __int128;

template <U128 (*Count)(U128)>
bool CountWithin(uint32_t BaseCount, uint64_t MaxCombinations, uint64_t& Combinations, uint32_t Components) {
  // Beyond 2^23 values the count of three or more components exceeds 2^64 (and the products below
  // would no longer fit in 128 bits).
  if (Components >= 3 && BaseCount > (1u << 23)) return false;
  const U128 C = Count(BaseCount);
  if (C > MaxCombinations) return false;
  Combinations = static_cast<uint64_t>(C);
  return true;
}

U128 CountA(U128 N) { return N; }
U128 CountGAB(U128 N) { return N * (N + 1) / 2; }
U128 CountGABC(U128 N) { return N * (N + 1) * (N + 2) / 6; }
U128 Count3GAB(U128 N) { return N * (N * (N + 1) / 2); }
U128 CountGABCD(U128 N) { return N * (N + 1) * (N + 2) * (N + 3) / 24; }
U128 Count4GABgCD(U128 N) { return CountGAB(N) * CountGAB(N); }
U128 Count4GAB(U128 N) { return N * N * CountGAB(N); }
U128 Count4GABC(U128 N) { return N * CountGABC(N); }
// The sum over k = 1..n of k * k(k+1)/2, in closed form: (sum k^3 + sum k^2) / 2.
U128 Count4GABgCDfromA(U128 N) { return (CountGAB(N) * CountGAB(N) + N * (N + 1) * (2 * N + 1) / 6) / 2; }

template <U128 (*Count)(U128), uint32_t Components>
bool GroupCount(uint32_t BaseCount, uint64_t MaxCombinations, uint64_t& Combinations) {
  return CountWithin<Count>(BaseCount, MaxCombinations, Combinations, Components);
}
bool NoCount(uint32_t, uint64_t, uint64_t&) { return false; }

struct TClassOpsEntry {
  TClass (*Class)() noexcept;
  TConfigurationClassOps Ops;
};

// The classes that define class functions; every other configuration class answers through its
// nearest ancestor here.
const TClassOpsEntry cClassOps[] = {
    {&TBaseComponentConfiguration::StaticClass, {0, &NoCount, {1, 1, 1, 1}, false}},
    {&TConfig1::StaticClass, {1, &NoCount, {1, 1, 1, 1}, false}},
    {&TConfig2::StaticClass, {2, &NoCount, {1, 1, 1, 1}, false}},
    {&TConfig3::StaticClass, {3, &NoCount, {1, 1, 1, 1}, false}},
    {&TConfig4::StaticClass, {4, &NoCount, {1, 1, 1, 1}, false}},
    {&TConfigA::StaticClass, {1, &GroupCount<CountA, 1>, {5000000, 50000000, 500000000, 5000000000}, true}},
    {&TConfig2_gAB::StaticClass, {2, &GroupCount<CountGAB, 2>, {3161, 9999, 31622, 99999}, false}},
    {&TConfig3_gABC::StaticClass, {3, &GroupCount<CountGABC, 3>, {309, 668, 1441, 3106}, false}},
    {&TConfig3_gAB::StaticClass, {3, &GroupCount<Count3GAB, 3>, {215, 463, 999, 2154}, false}},
    {&TConfig4_gABCD::StaticClass, {4, &GroupCount<CountGABCD, 4>, {103, 184, 329, 587}, false}},
    {&TConfig4_gAB_gCD::StaticClass, {4, &GroupCount<Count4GABgCD, 4>, {66, 118, 210, 375}, false}},
    {&TConfig4_gAB::StaticClass, {4, &GroupCount<Count4GAB, 4>, {55, 99, 177, 315}, false}},
    {&TConfig4_gABC::StaticClass, {4, &GroupCount<Count4GABC, 4>, {73, 130, 233, 415}, false}},
    {&TConfig4_gABgCD::StaticClass, {4, &GroupCount<Count4GABgCDfromA, 4>, {78, 140, 250, 446}, false}},
};

// The largest base count whose combination count stays within Max; 0 when even one is too many.
uint32_t LargestBase(const TConfigurationClassOps& Ops, uint64_t Max) {
  uint64_t Dummy;
  uint64_t Lo = 0, Hi = UINT32_MAX;  // count(Lo) fits; the answer lies in [Lo, Hi]
  while (Lo < Hi) {
    const uint64_t Mid = Lo + (Hi - Lo + 1) / 2;
    if (Ops.GetCombinationCount(static_cast<uint32_t>(Mid), Max, Dummy)) Lo = Mid;
    else Hi = Mid - 1;
  }
  return static_cast<uint32_t>(Lo);
}

}  // namespace

const TConfigurationClassOps& ConfigurationClassOps(TClass Class) {
  for (TClass K = Class; K; K = K->Parent)
    for (const TClassOpsEntry& E : cClassOps)
      if (E.Class() == K) return E.Ops;
  throw EElecUtilsInvalidValue(ElecUtils::SMissingArgument, {UnicodeString(u"ConfigurationClassOps"),
                                                             UnicodeString(u"TBaseComponentConfiguration")});
}

void GetCombinationBases(TClass Class, const TListUInt64& MaxCombinations, TListInt64& MaxBases) {
  if (MaxCombinations.Count() != MaxBases.Count())
    throw EElecUtilsInvalidOperation(ElecUtils::SCombinationCountMismatch);
  const TConfigurationClassOps& Ops = ConfigurationClassOps(Class);
  const uint32_t N = MaxCombinations.Count();
  if (N == 0) return;
  if (Ops.BasesAreCombinations) {
    for (uint32_t I = 0; I < N; ++I) MaxBases.SetValue(I, static_cast<int64_t>(MaxCombinations.GetValue(I)));
    return;
  }
  // Read as the walk over n = 1, 2, ... does: each element stands for the largest wanted count up to
  // it, capped by the last element. A binary search per element gives the same answer without walking
  // billions of base counts for a large limit.
  const uint64_t Limit = MaxCombinations.GetValue(N - 1);
  uint64_t Running = 0;
  for (uint32_t I = 0; I < N; ++I) {
    Running = std::max(Running, MaxCombinations.GetValue(I));
    const uint32_t Base = LargestBase(Ops, std::min(Running, Limit));
    MaxBases.SetValue(I, Base == 0 ? -1 : static_cast<int64_t>(Base));
  }
}

int64_t TBaseComponentConfiguration::GetMaxBaseVariation(TValueGranularity Granularity) const {
  CheckElecOrdinal(u"GetMaxBaseVariation", u"Granularity", static_cast<int32_t>(Granularity),
                   cValueGranularityCount);
  return ConfigurationClassOps(ClassType()).MaxBaseVariation[static_cast<int32_t>(Granularity)];
}

bool TBaseComponentConfiguration::SolveValue(double&, double&, double&, double&, double&,
                                             TSolveTarget) const {
  return false;
}

void TConfigA::SearchCombinations(const TMatchParameters& Params, TCombinationMatch& Best) const {
  Search<FA, 1, cGAB>(Params, Best);
}
void TConfigA::SearchScaledCombinations(const TScaledMatchParameters& Params,
                                        TScaledCombinationMatch& Best) const {
  SearchScaled<FA, 1, cGAB>(Params, Best);
}
bool TConfigA::SolveValue(double& A, double&, double&, double&, double& R, TSolveTarget Target) const {
  if (Target == TSolveTarget::R) R = A;
  else if (Target == TSolveTarget::A) A = R;
  else return false;
  return true;
}

#define VESK_ELEC_COMMON(Name, F, N, Starts)                                                                \
  void Name::SearchCombinations(const TMatchParameters& Params, TCombinationMatch& Best) const {            \
    Search<F, N, Starts>(Params, Best);                                                                     \
  }                                                                                                         \
  void Name::SearchScaledCombinations(const TScaledMatchParameters& Params, TScaledCombinationMatch& Best)  \
      const {                                                                                               \
    SearchScaled<F, N, Starts>(Params, Best);                                                               \
  }                                                                                                         \
  bool Name::SolveValue(double& A, double& B, double& C, double& D, double& R, TSolveTarget Target) const { \
    return Solve<F, N>(A, B, C, D, R, Target);                                                              \
  }
#define VESK_ELEC_IMPL2(Name, F, Starts)                                   \
  VESK_ELEC_COMMON(Name, F, 2, Starts)                                     \
  double Name::GetValueE(double A, double B) const { return F::Of(A, B); } \
  TQuantity Name::GetValue(const TQuantity& A, const TQuantity& B) const { return F::Of(A, B); }
#define VESK_ELEC_IMPL3(Name, F, Starts)                                                       \
  VESK_ELEC_COMMON(Name, F, 3, Starts)                                                         \
  double Name::GetValueE(double A, double B, double C) const { return F::Of(A, B, C); }        \
  TQuantity Name::GetValue(const TQuantity& A, const TQuantity& B, const TQuantity& C) const { \
    return F::Of(A, B, C);                                                                     \
  }
#define VESK_ELEC_IMPL4(Name, F, Starts)                                                                   \
  VESK_ELEC_COMMON(Name, F, 4, Starts)                                                                     \
  double Name::GetValueE(double A, double B, double C, double D) const { return F::Of(A, B, C, D); }       \
  TQuantity Name::GetValue(const TQuantity& A, const TQuantity& B, const TQuantity& C, const TQuantity& D) \
      const {                                                                                              \
    return F::Of(A, B, C, D);                                                                              \
  }

VESK_ELEC_IMPL2(TConfigAsB, FAsB, cGAB)
VESK_ELEC_IMPL2(TConfigApB, FApB, cGAB)
VESK_ELEC_IMPL3(TConfigAsBsC, FAsBsC, cGABC)
VESK_ELEC_IMPL3(TConfigApBpC, FApBpC, cGABC)
VESK_ELEC_IMPL3(TConfigApBsC, FApBsC, cG3AB)
VESK_ELEC_IMPL3(TConfigAssBpC, FAssBpC, cG3AB)
VESK_ELEC_IMPL4(TConfigAsBsCsD, FAsBsCsD, cGABCD)
VESK_ELEC_IMPL4(TConfigApBpCpD, FApBpCpD, cGABCD)
VESK_ELEC_IMPL4(TConfigApBsCsD, FApBsCsD, cG4ABgCD)
VESK_ELEC_IMPL4(TConfigAssBpCpD, FAssBpCpD, cG4ABgCD)
VESK_ELEC_IMPL4(TConfigAssBpCsD, FAssBpCsD, cG4AB)
VESK_ELEC_IMPL4(TConfigAppBssCpD, FAppBssCpD, cG4AB)
VESK_ELEC_IMPL4(TConfigAssBssCpD, FAssBssCpD, cG4ABC)
VESK_ELEC_IMPL4(TConfigApBpCsD, FApBpCsD, cG4ABC)
VESK_ELEC_IMPL4(TConfigAssBpCssD, FAssBpCssD, cG4ABgCDfromA)
VESK_ELEC_IMPL4(TConfigApBsCpD, FApBsCpD, cG4ABgCDfromA)

// ---- topology tables -----------------------------------------------------------------------------------

T4CompConfig CompConfigInverse(T4CompConfig Config) {
  const int32_t K = static_cast<int32_t>(Config);
  CheckElecOrdinal(u"CompConfigInverse", u"Config", K, c4CompConfigCount);
  // A is its own dual; otherwise each odd ordinal pairs with the even one after it.
  if (K == 0) return Config;
  return static_cast<T4CompConfig>(K % 2 ? K + 1 : K - 1);
}

TClass CompConfigClass(T4CompConfig Config) {
  static const TClass cClasses[c4CompConfigCount] = {
      TConfigA::StaticClass(),         TConfigAsB::StaticClass(),       TConfigApB::StaticClass(),
      TConfigAsBsC::StaticClass(),     TConfigApBpC::StaticClass(),     TConfigApBsC::StaticClass(),
      TConfigAssBpC::StaticClass(),    TConfigAsBsCsD::StaticClass(),   TConfigApBpCpD::StaticClass(),
      TConfigApBsCsD::StaticClass(),   TConfigAssBpCpD::StaticClass(),  TConfigAssBpCsD::StaticClass(),
      TConfigAppBssCpD::StaticClass(), TConfigAssBssCpD::StaticClass(), TConfigApBpCsD::StaticClass(),
      TConfigAssBpCssD::StaticClass(), TConfigApBsCpD::StaticClass()};
  const int32_t K = static_cast<int32_t>(Config);
  CheckElecOrdinal(u"CreateCompConfigObject", u"Config", K, c4CompConfigCount);
  return cClasses[K];
}

TBaseComponentConfiguration* CreateCompConfigObject(T4CompConfig Config) {
  return static_cast<TBaseComponentConfiguration*>(CompConfigClass(Config)->Create());
}

}  // namespace Vesk
