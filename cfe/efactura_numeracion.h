#pragma once
// CAE ranges, the numbering of CFE out of them, the pre-numbering checks of a
// document and the minimum amount in pesos that the e-invoicing service
// publishes.
//
// The ranges live in DGI00005 (the configuration's tables create it); numbers
// are reserved by inserting their row into the document register DGI00002,
// whose unique key (TipoCFE, serie, numero) keeps two processes sharing one
// database from taking the same number.
//
// The configuration has its own TCae/TCaes (its list of ranges); the ones
// here are the ranges a search found and live in namespace efactura.

#include "cfe/efactura_coleccion.h"
#include "cfe/efactura_documento.h"
#include "common/HttpsClientX.h"
#include "common/ImpQuery.h"

#include <QDate>
#include <QString>
#include <functional>
#include <memory>

namespace efactura {

// One range found for numbering.
class TCae {
 public:
  QString IdCae;  // id_DGI
  QString TipoCFE;
  int NroDesde = 0;
  int NroHasta = 0;
  QString FechaDesde;  // "yyyyMMdd"
  QString FechaHasta;  // "yyyyMMdd"; "yyyy-MM-dd" when found by number
  QString Serie;
  int NroMayor = 0;  // highest number registered under IdCae, 0 when none
};

class TCaes : public TColeccion<TCae> {};

}  // namespace efactura

// Request and answer of Numero_Doc_DGI.
struct _Numeracion_EDoc {
  QString TipoDoc;  // CFE kind code
  QString Serie;
  int NroDoc = 0;  // 0 asks for a new number
  QString CaeId;
  int CaeDesde = 0;
  int CaeHasta = 0;
  QString venc;  // "yyyy-MM-dd"
  int Codigo = 0;  // the host document's code
  QString Tipo;    // the host document's type
};

// The pre-numbering checks refused a document; the message holds every line.
class ENoSePuedeNumerar : public ECfeError {
 public:
  explicit ENoSePuedeNumerar(const QString& message) : ECfeError(message) {}
};

class _ENumeracion {
 public:
  // Creates DGI00010 (yearly minimum amounts) when it is missing.
  explicit _ENumeracion(DBConn& Db);
  _ENumeracion(const _ENumeracion&) = delete;
  _ENumeracion& operator=(const _ENumeracion&) = delete;

  // ---- minimum amount ----
  // The service's base URL ("/wsui.exe" is asked under it). The start-up sets
  // the service's default base URL; while empty no request is made and the
  // amount is 0.
  void setUrlBase(const QString& url) { fUrlBase = url; }
  const QString& UrlBase() const { return fUrlBase; }
  // Time-outs of the request; unset, the program's settings (by default
  // 10 s to connect, 60 s in all).
  void setTiempos(int connectMs, int totalMs);
  // Minimum amount in pesos for `fecha` (today when invalid). Never fails: no
  // answer, a time-out or a status other than 200 give 0; a body that is not
  // a whole number gives its leading numeric part.
  double doy_monto_minimo_pesos(const QDate& fecha = {});

  // ---- ranges ----
  // The first range of the kind valid today with numbers left (lowest series,
  // then lowest first number), or none. Refills Caes.
  efactura::TCae* Doy_Cae(const QString& TipoCFE);
  // A range of the kind that holds number Nro, added to Caes; or none.
  efactura::TCae* Doy_Cae_Por_Tipo_y_Numero(const QString& TipoCFE, int Nro);
  bool hayCaeDisponible(const QString& TipoCFE);
  bool tiene_Caes();
  // The paper kinds, which need no CAE.
  static bool esCfeInterno(const QString& tipoCfe);
  const efactura::TCaes& Caes() const { return fCaes; }

  // ---- checks and numbering ----
  // True when the document passes; otherwise raises ENoSePuedeNumerar with
  // every problem, or only returns false when `silence`.
  bool sePuedeNumerar(_EDocumento& EDoc, bool silence);
  // Gives the host document its CFE number and CAE data and records them in
  // the register. False when the given number is taken, or when no valid range
  // has a number left (a message says so). Database failures other than a
  // taken number raise EDatabaseError, and then nothing is written and Dat
  // is as it came: the number is reserved and its row completed together
  // (inside a transaction the caller holds, without touching the caller's
  // work).
  bool Numero_Doc_DGI(_Numeracion_EDoc& Dat);
  bool Renumero(const QString& TipoDoc, int cod, int numero);
  void doy_Datos_DGI_por_Doc(int codigo, const QString& tipo, QString& serie, int& numero, QString& TipoCFE);
  void doy_Datos_DGI_por_DocEx(int codigo, const QString& tipo, QString& serie, int& numero, QString& TipoCFE,
                               QString& CodSeg, QString& Link, QString& CaeId, int& CaeDesde, int& CaeHasta,
                               QString& CaeVenc);

  // The day that decides which ranges are valid (tests replace it).
  std::function<QDate()> Hoy;

 private:
  // The next free number of range r, its register row reserved and completed;
  // 0 when every number left in it is taken.
  int Tomo_Numero(const efactura::TCae& r);
  // The register row of Dat's number gets the host document and CAE data.
  void Completo_Registro(const _Numeracion_EDoc& Dat);
  bool Numero_Registrado(const QString& tipo, const QString& serie, int numero);
  QDate hoy() const;

  TImpQuery cons;
  TImpQuery ConsNumeros;
  efactura::TCaes fCaes;
  std::unique_ptr<HttpsClientX::THttpsClient> pag;
  QString fUrlBase;
};

// The leading decimal number of a text ("." as decimal point, leading blanks
// skipped); 0 when it starts with none.
double Numero_Inicial(const QString& texto);
