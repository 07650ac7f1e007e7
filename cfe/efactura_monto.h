#pragma once
// Fixed-point amount with four decimals, stored as the value times 10000
// (rates, exchange rates and the totals read from a CFE).

#include <QtGlobal>

#include <cmath>
#include <compare>
#include <limits>

struct Fixed4 {
  qint64 raw = 0;

  static constexpr qint64 Escala = 10000;

  static constexpr Fixed4 fromRaw(qint64 value) { return Fixed4{value}; }
  // The largest scaled magnitude taken as it is (a little below 2^63).
  static constexpr double Limite = 9.2e18;

  // Whether fromDouble keeps value rather than saturating it (NaN: no).
  static bool cabe(double value) { return std::fabs(value * static_cast<double>(Escala)) < Limite; }

  // value x 10000 to the nearest integer, ties to even; out of range saturates
  // and NaN gives 0, so no input is undefined.
  static Fixed4 fromDouble(double value) {
    const double scaled = std::nearbyint(value * static_cast<double>(Escala));
    if (std::isnan(scaled)) return Fixed4{0};
    if (scaled >= Limite) return Fixed4{std::numeric_limits<qint64>::max()};
    if (scaled <= -Limite) return Fixed4{std::numeric_limits<qint64>::min()};
    return Fixed4{static_cast<qint64>(scaled)};
  }

  double toDouble() const { return static_cast<double>(raw) / static_cast<double>(Escala); }
  bool isZero() const { return raw == 0; }

  friend constexpr auto operator<=>(const Fixed4&, const Fixed4&) = default;
};

// A double holds 15 significant decimal digits: an amount is carried exactly
// (read, summed and written back as the same amount) while its whole digits
// and the decimals the program keeps of it fit in them.
inline constexpr int kCifrasExactas = 15;
// Amounts and rates are kept to four decimals (the fixed point's, and the
// totals pass's first rounding of a line), quantities to the three and unit
// prices to the six the CFE writes.
inline constexpr int kDecimalesMonto = 4;
inline constexpr int kDecimalesCantidad = 3;
inline constexpr int kDecimalesPrecio = 6;

// The first magnitude not carried exactly with `decimales` kept: 10^(15 - decimales).
constexpr double Limite_Exacto(int decimales) {
  double limite = 1;
  for (int i = decimales; i < kCifrasExactas; ++i) limite *= 10;
  return limite;
}

// Whether `value` is carried exactly with `decimales` kept (NaN and the
// infinities are not).
inline bool Monto_Exacto(double value, int decimales) { return std::fabs(value) < Limite_Exacto(decimales); }
