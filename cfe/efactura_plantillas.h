#pragma once
// The report templates in memory, one per document kind with the default of
// kind "000" for every kind without its own, and their copy in the database:
// DGI00016 (one row per template) and DGI00017 (its base64 text in rows of
// ten fields of 200 characters).

#include "cfe/efactura_coleccion.h"
#include "common/FilaLista.h"
#include "common/ImpQuery.h"

#include <QByteArray>
#include <QString>
#include <optional>

class TPlantilla {
 public:
  int Id = 0;          // key in DGI00016 when loaded from the database
  QString TipoDoc;     // kind code, "000" for the default
  QByteArray Plantilla;  // the template's bytes
};

class TPlantillas {
 public:
  // Creates the tables when missing and gives the document register
  // (DGI00002) its column fecha when it lacks one. Raises EDatabaseError
  // when a table cannot be created.
  explicit TPlantillas(DBConn& db);
  TPlantillas(const TPlantillas&) = delete;
  TPlantillas& operator=(const TPlantillas&) = delete;

  // A new entry with Id 0, no kind and no bytes.
  TPlantilla& add();
  // From 0; EListError outside the list.
  TPlantilla& get_item(int i) { return fItems.get_item(i); }
  int Count() const { return fItems.Count(); }

  // The last entry of exactly that kind (case and blanks count), else the
  // last "000" entry, else none.
  TPlantilla* get_por_TipoDoc(const QString& TipoDoc);
  QByteArray* get_plantilla(const QString& TipoDoc);
  // Copies the content into the default entry, adding it when missing.
  void asigno_por_defecto(const QByteArray& Plantilla);

  // Replaces the list by the stored templates, byte for byte. Raises
  // EDatabaseError when a query fails or a stored text does not decode.
  void cargo();
  // The bytes of a template's base64 text, its blanks and line breaks left
  // aside; none when it is not base64.
  static std::optional<QByteArray> decodifico(const QString& texto);
  // Replaces the stored templates by the list, in one transaction: on any
  // failure the stored templates stay as they were and EDatabaseError is
  // raised. It opens its own transaction, so it must not run inside one.
  // With `avance`, the progress of each template is told after each row
  // (the window's bar: app/Llenadores).
  void salvo(const TAvance& avance = {});

 private:
  DBConn& fDb;
  TImpQuery cons;
  TColeccion<TPlantilla> fItems;
};
