/*
 * Fills one _PdfEFact with a complete sample document for tests and the benchmark to print. Fixed
 * header, party and currency fields are set first. Then fill builds the line list from kLines,
 * adding each line's net amount into the basic-rate or minimum-rate total. The VAT, grand totals
 * and payments are all derived from those two nets. For the four default lines, the nets are 5730
 * and 3300, the VAT 1260.60 and 330, and the total 10620.60.
 */
#pragma once
// A sample e-Factura as the print step fills it: issuer, receiver, lines at
// both VAT rates with a discount, totals that add up to the cent, two
// payments, an addendum, CAE data and the QR picture. Shared by the printed
// CFE tests and the benchmark.

#include "reports/PdfEFact.h"

#include <QImage>
#include <QString>

#include <cmath>
#include <memory>

namespace samplecfe {

inline const QString kLink = QStringLiteral(
    "https://www.efactura.dgi.gub.uy/consultaQR/cfe?219999820013,111,A,123,10620.60,15/03/2025,aB3xZ9");

// unitPrice excludes VAT, and discount is an amount taken off the whole line, not a percentage.
struct Line {
  const char* code;
  const char* text;
  double quantity;
  const char* unit;
  double unitPrice;  // without VAT
  double rate;       // VAT percent
  double discount;   // amount off the line
};

// Two lines at 22% and two at 10%. Only the second has a discount: 4 × 850 − 170 = 3230.
inline const Line kLines[] = {
    {"SRV-010", "Mantenimiento mensual de equipos", 1, "N/A", 2500.00, 22, 0},
    {"ART-204", "Cartucho de tinta negra \"XL\"", 4, "UN", 850.00, 22, 170.00},
    {"ART-311", "Resma papel A4 75 g", 10, "UN", 210.00, 10, 0},
    {"LIB-077", "Manual de procedimientos contables, edición 2025", 1, "UN", 1200.00, 10, 0},
};

// Rounds to cents with std::round, so halves go away from zero.
inline double round2(double v) { return std::round(v * 100) / 100; }

// Fills pdf with the sample; `lines` > 4 repeats the sample lines with numbered texts.
inline void fill(_PdfEFact& pdf, const QByteArray& templateBytes, const QImage& qr, int lines = 4) {
  pdf.Inicializo();
  pdf.EPlantilla = templateBytes;
  pdf.TipoDoc = QStringLiteral("e-Factura");
  pdf.TipoDocCodigo = QStringLiteral("111");
  pdf.Serie = QStringLiteral("A");
  pdf.numero = 123;
  pdf.TipoPago = 2;
  pdf.vencimiento = QDate(2025, 4, 14);
  pdf.FECHA = QStringLiteral("15/03/2025");
  pdf.empresa = QStringLiteral("Servicios Informáticos del Plata S.A.");
  pdf.RutEmisor = QStringLiteral("219999820013");
  pdf.DirSucursal = QStringLiteral("Av. 18 de Julio 1234, Montevideo");
  pdf.TipoDocReceptor = QStringLiteral("RUT COMPRADOR");
  pdf.RutReceptor = QStringLiteral("215550340012");
  pdf.CLIENTE = QStringLiteral("Distribuidora del Sur S.R.L.");
  pdf.DirRecptor = QStringLiteral("Rambla Costanera 455");
  pdf.ciudadCliente = QStringLiteral("Maldonado");
  pdf.Pais = QStringLiteral("UY");
  pdf.MONEDA = QStringLiteral("UYU");
  pdf.TC = 0;
  pdf.TASAIVABAS = 22;
  pdf.TASAIVAMIN = 10;

  double netBas = 0, netMin = 0, discounts = 0;
  for (int i = 0; i < lines; ++i) {
    const Line& s = kLines[i % 4];
    _PdfLineaEFact& l = pdf.Lineas.add();
    l.Codigo_Producto = QString::fromUtf8(s.code);
    // The number is zero-padded to three digits, so i = 0 gives "Item-001 " followed by the sample
    // text.
    l.Linea = lines > 4 ? QStringLiteral("Item-%1 %2").arg(i + 1, 3, 10, QLatin1Char('0')).arg(QString::fromUtf8(s.text))
                        : QString::fromUtf8(s.text);
    l.Cantidad = s.quantity;
    l.Unidad = QString::fromUtf8(s.unit);
    l.Unitario = s.unitPrice;
    // For example, 850 × 1.22 = 1037.00.
    l.Unitario_con_iva = round2(s.unitPrice * (1 + s.rate / 100));
    l.Iva = s.rate;
    // The rate picks the value: 3 for 22% and 2 otherwise.
    l.IndFact = s.rate == 22 ? 3 : 2;
    l.ValorDescuento = s.discount;
    // The net after the discount and before VAT; ValorSinIva repeats it.
    l.Valor = round2(s.quantity * s.unitPrice - s.discount);
    l.ValorSinIva = l.Valor;
    (s.rate == 22 ? netBas : netMin) += l.Valor;
    discounts += s.discount;
  }
  // The extra description is only added to the four-line sample.
  if (lines == 4) pdf.Lineas.get_item(0).DescripcionAdicional = QStringLiteral("Período marzo 2025");

  pdf.TOTALGRBAS = netBas;
  pdf.TOTALGRMIN = netMin;
  pdf.TOTALGR = netBas + netMin;
  // VAT is computed on each rate's total and rounded once, not summed per line: 5730 × 0.22 =
  // 1260.60.
  pdf.TOTALIVABAS = round2(netBas * 0.22);
  pdf.TOTALIVAMIN = round2(netMin * 0.10);
  pdf.TOTALIVA = pdf.TOTALIVABAS + pdf.TOTALIVAMIN;
  // SubTotal adds the discounts back: 9030 + 170 = 9200.
  pdf.SubTotal = pdf.TOTALGR + discounts;
  pdf.Iva = pdf.TOTALIVA;
  pdf.TOTAL = pdf.TOTALGR + pdf.TOTALIVA;
  pdf.TOTALPAG = pdf.TOTAL;
  pdf.TOTALSinRet = pdf.TOTAL;
  // Written as text with two decimals, for example "170.00".
  pdf.Descuentos = QStringLiteral("%1").arg(discounts, 0, 'f', 2);
  pdf.Recargos = QStringLiteral("0.00");

  pdf.Pagos.add() = {1, QStringLiteral("Efectivo"), 2000};
  // The second payment is the remainder, so the two payments sum to TOTAL: 2000 + 8620.60.
  pdf.Pagos.add() = {3, QStringLiteral("Tarjeta de crédito"), pdf.TOTAL - 2000};

  pdf.Adenda = QStringLiteral("Orden de compra 4471. Entregar en depósito central, horario 8 a 16.");
  pdf.CaeId = QStringLiteral("90240012345");
  pdf.CaeDesde = 1;
  pdf.CaeHasta = 5000;
  pdf.CaeVenc = QStringLiteral("2026-12-31");
  pdf.CodSeg = QStringLiteral("aB3xZ9");
  // A null image leaves the document without a QR picture; otherwise pdf owns its own copy.
  pdf.qr = qr.isNull() ? nullptr : std::make_unique<QImage>(qr);
}

}  // namespace samplecfe
