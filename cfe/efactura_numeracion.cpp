// CAE ranges, numbering, pre-numbering checks and the minimum amount.

#include "cfe/efactura_numeracion.h"

#include "cfe/efactura_checks.h"
#include "common/Funciones.h"
#include "platform/Dialogs.h"

#include <QStringList>

#include <algorithm>

using efactura::TCae;

namespace {

// Date format of the CAE periods and of the service's fecha parameter.
const QString kFormatoDia = QStringLiteral("yyyyMMdd");

// "yyyyMMdd" as "yyyy-MM-dd".
QString conGuiones(const QString& yyyymmdd) {
  // "20500101" gives "2050-01-01"; a shorter string gives shorter pieces, since mid past the end
  // yields empty text.
  return yyyymmdd.mid(0, 4) + u'-' + yyyymmdd.mid(4, 2) + u'-' + yyyymmdd.mid(6, 2);
}

void preparo(TImpQuery& q, const QStringList& lineas) {
  // The query is closed before its text is replaced, so each statement starts from a closed query
  // whatever the previous one left open.
  q.Close();
  q.SQL() = lineas;
}

// Maps the current DGI00005 row to a TCae; NroMayor is left for the caller, because it needs a
// second query over DGI00002.
TCae caeDeFila(const TImpQuery& q) {
  TCae c;
  c.IdCae = q.FieldByName(QStringLiteral("id_dgi")).AsString();
  c.TipoCFE = q.FieldByName(QStringLiteral("tipo_documento")).AsString();
  c.NroDesde = q.FieldByName(QStringLiteral("nro_inicio")).AsInteger();
  c.NroHasta = q.FieldByName(QStringLiteral("nro_fin")).AsInteger();
  c.Serie = q.FieldByName(QStringLiteral("serie")).AsString();
  c.FechaDesde = q.FieldByName(QStringLiteral("desde")).AsString();
  c.FechaHasta = q.FieldByName(QStringLiteral("hasta")).AsString();
  return c;
}

}  // namespace

// Parses the leading number of a text: blanks and control characters are skipped, then an optional
// sign, digits, and an optional '.' with more digits. "  1234.50 UI" gives 1234.5, "7." gives 7,
// ".5" gives 0.5, and text with no digit, such as "-" or "abc", gives 0.
double Numero_Inicial(const QString& texto) {
  qsizetype i = 0;
  while (i < texto.size() && texto.at(i) <= u' ') ++i;
  QString numero;
  if (i < texto.size() && (texto.at(i) == u'-' || texto.at(i) == u'+')) numero += texto.at(i++);
  bool digitos = false;
  while (i < texto.size() && texto.at(i) >= u'0' && texto.at(i) <= u'9') {
    numero += texto.at(i++);
    digitos = true;
  }
  if (i < texto.size() && texto.at(i) == u'.') {
    numero += texto.at(i++);
    while (i < texto.size() && texto.at(i) >= u'0' && texto.at(i) <= u'9') {
      numero += texto.at(i++);
      digitos = true;
    }
  }
  if (!digitos) return 0;
  if (numero.endsWith(u'.')) numero.chop(1);
  return numero.toDouble();
}

_ENumeracion::_ENumeracion(DBConn& Db)
    : cons(Db, true), ConsNumeros(Db, true), pag(std::make_unique<HttpsClientX::THttpsClient>()) {
  // Only an EDatabaseError from the probe starts the creation; a probe that opens, with or without
  // rows, leaves the table as it is.
  try {
    preparo(cons, {QStringLiteral("select * from DGI00010 where ano=2016")});
    cons.Open();
    cons.Close();
  } catch (const EDatabaseError&) {
    const QStringList creacion = {
        QStringLiteral("create table DGI00010 (ano integer, valor ") + cons.DoubleDef() + u')',
        QStringLiteral("create unique index DGI00010PX on DGI00010 (ano)"),
        QStringLiteral("insert into DGI00010 (ano, valor) values (2016, 32426)"),
        QStringLiteral("insert into DGI00010 (ano, valor) values (2017, 35077)"),
        QStringLiteral("insert into DGI00010 (ano, valor) values (2018, 37275)"),
    };
    for (const QString& sentencia : creacion) {
      try {
        preparo(cons, {sentencia});
        cons.ExecSQL();
      } catch (const EDatabaseError&) {
        // Each statement by itself: a part that exists already is fine.
      }
    }
  }
}

// When Hoy is set, it replaces the system date for every date this class uses, including the CAE
// period filter and the minimum-amount request.
QDate _ENumeracion::hoy() const { return Hoy ? Hoy() : QDate::currentDate(); }

// These timeouts govern the minimum-amount request made through pag.
void _ENumeracion::setTiempos(int connectMs, int totalMs) { pag->session().setTimeouts(connectMs, totalMs); }

double _ENumeracion::doy_monto_minimo_pesos(const QDate& fecha) {
  // With no base URL, the minimum is 0 and no request is made.
  if (fUrlBase.isEmpty()) return 0;
  const QDate dia = fecha.isValid() ? fecha : hoy();
  QString url = fUrlBase;
  while (url.endsWith(u'/')) url.chop(1);
  // Reset before the request so the check below sees this request's status rather than an earlier
  // one's.
  pag->httpRes = 0;
  pag->Get(url + QStringLiteral("/wsui.exe?fecha=") + dia.toString(kFormatoDia));
  // Any status other than 200 gives 0; otherwise the leading number of the body is taken through
  // Numero_Inicial.
  if (pag->httpRes != 200) return 0;
  return Numero_Inicial(pag->OutputString());
}

// ---- ranges ----

TCae* _ENumeracion::Doy_Cae(const QString& TipoCFE) {
  // The list is rebuilt on every call; Numero_Doc_DGI walks it right after calling this to try its
  // ranges in order.
  fCaes.Clear();
  // Only ranges whose yyyyMMdd period contains today are read, ordered by serie and then
  // nro_inicio, so item 0 is the first of them.
  const QString hoyTexto = cons.StrQuoted(hoy().toString(kFormatoDia));
  preparo(cons, {QStringLiteral("select * from DGI00005"),
                 QStringLiteral("where tipo_Documento=") + cons.StrQuoted(TipoCFE),
                 QStringLiteral("and desde<=") + hoyTexto, QStringLiteral("and hasta>=") + hoyTexto,
                 QStringLiteral("order by serie,nro_inicio")});
  cons.Open();
  for (; !cons.Eof(); cons.Next()) {
    TCae c = caeDeFila(cons);
    // The second query object is used here because cons is still walking the ranges.
    preparo(ConsNumeros, {QStringLiteral("select max(numero) from DGI00002"),
                          QStringLiteral("where caeid=") + ConsNumeros.StrQuoted(c.IdCae)});
    ConsNumeros.Open();
    // Example: a range from 1 to 100 with 57 as its highest issued number is kept with NroMayor
    // 57, and Tomo_Numero later starts at 58.
    c.NroMayor = ConsNumeros.Eof() ? 0 : ConsNumeros.Fields(0).AsInteger();
    ConsNumeros.Close();
    // A range whose numbers are all used is left out.
    if (c.NroMayor < c.NroHasta) fCaes.add(std::move(c));
  }
  cons.Close();
  return fCaes.isEmpty() ? nullptr : &fCaes.get_item(0);
}

TCae* _ENumeracion::Doy_Cae_Por_Tipo_y_Numero(const QString& TipoCFE, int Nro) {
  // No date filter here: a range is matched by type and number alone, so an expired range is still
  // found for an existing document.
  preparo(cons, {QStringLiteral("select * from DGI00005"),
                 QStringLiteral("where tipo_Documento=") + cons.StrQuoted(TipoCFE),
                 QStringLiteral("and nro_inicio<=") + QString::number(Nro),
                 QStringLiteral("and nro_fin>=") + QString::number(Nro)});
  cons.Open();
  if (cons.Eof()) {
    cons.Close();
    return nullptr;
  }
  TCae c = caeDeFila(cons);
  cons.Close();
  // The expiry is given with dashes, the form Numero_Doc_DGI writes into CaeVenc.
  c.FechaHasta = conGuiones(c.FechaHasta);
  // Appended without clearing the list, so the returned pointer is to the new last item.
  return &fCaes.add(std::move(c));
}

// Fills fCaes as a side effect of Doy_Cae.
bool _ENumeracion::hayCaeDisponible(const QString& TipoCFE) { return Doy_Cae(TipoCFE) != nullptr; }

bool _ENumeracion::tiene_Caes() {
  // Any active range of any type counts, whatever its period or remaining numbers.
  preparo(cons, {QStringLiteral("select * from DGI00005"), QStringLiteral("where activo=1")});
  cons.Open();
  const bool hay = !cons.Eof();
  cons.Close();
  return hay;
}

bool _ENumeracion::esCfeInterno(const QString& tipoCfe) {
  // These three types pass sePuedeNumerar's range check even without an available CAE.
  return tipoCfe == u"F01" || tipoCfe == u"C01" || tipoCfe == u"D01";
}

// ---- checks ----

bool _ENumeracion::sePuedeNumerar(_EDocumento& EDoc, bool silence) {
  // Every check runs and adds its own message, so the caller sees all the problems at once rather
  // than only the first.
  QStringList errores;
  const QString tipo = EDoc.TipoCFE;
  if (!hayCaeDisponible(tipo) && !esCfeInterno(tipo))
    errores << QStringLiteral("No se encontro un cae disponible para el tipo de documento: ") + tipo;
  // A currency other than UYU needs a nonzero exchange rate, except on e-remitos.
  if (!Es_eRemito(tipo) && EDoc.Tipo_moneda != u"UYU" && EDoc.Tipo_cambio.isZero())
    errores << QStringLiteral("No se ingreso tipo de Cambio del dia ") +
                   EDoc.fecha.toString(QStringLiteral("dd/MM/yyyy")) + u'.';

  // An invalid date makes doy_monto_minimo_pesos use today's date; the receiver checks below run
  // only when the document says the receiver must be sent at that minimum.
  if (EDoc.hayQueEnviarReceptor(doy_monto_minimo_pesos(QDate()))) {
    bool direccion = true;
    switch (EDoc.Tipo_doc_Receptor) {
      // Types 0 and 1 carry no usable document, so the address checks are skipped as well.
      case 0:
      case 1:
        errores << QStringLiteral("Falta tipo y numero de documento del receptor.");
        direccion = false;
        break;
      case 2:
        if (!Rut_Valido(Trim(EDoc.Nro_doc_Receptor_Uruguayo))) errores << QStringLiteral("Rut del receptor invalido.");
        break;
      case 3:
        if (!CI_Valida(Trim(EDoc.Nro_doc_Receptor_Uruguayo)))
          errores << QStringLiteral("Cedula del receptor invalida.");
        break;
      // Any other type is a foreign document: its number must not be blank, and its address is
      // required only on exports.
      default:
        if (Trim(EDoc.Nro_doc_Receptor_Extranjero).isEmpty())
          errores << QStringLiteral("Nro. de Documento del receptor extranjero invalido.");
        direccion = Es_Exportacion(tipo);
        break;
    }
    if (direccion) {
      if (Trim(EDoc.Pais_Receptor).isEmpty()) errores << QStringLiteral("Pais del receptor invalido.");
      if (Trim(EDoc.Direccion_Receptor).isEmpty()) errores << QStringLiteral("Direccion del receptor invalida.");
      if (Trim(EDoc.Departamento_Receptor).isEmpty())
        errores << QStringLiteral("Departamento del receptor invalido.");
      if (Trim(EDoc.Ciudad_Receptor).isEmpty()) errores << QStringLiteral("Ciudad del receptor invalida.");
    }
  }

  int i = 0;
  for (const _ELinea& linea : EDoc.Lineas) {
    const QString n = QString::number(++i);
    // Indicator 5 and a zero total go together, so a line with one must have the other; e-remitos,
    // however, may carry zero totals under other indicators.
    if (linea.Indicador_de_facturacion == 5) {
      if (linea.Monto_Item != 0)
        errores << QStringLiteral("Linea ") + n +
                       QStringLiteral(" tiene indicador de facturacion igual a 5 (ENTREGA GRATUITA). Entonces su "
                                      "total tiene que ser igual a 0.");
    } else if (linea.Monto_Item == 0 && !Es_eRemito(tipo)) {
      errores << QStringLiteral("Linea ") + n +
                     QStringLiteral(" tiene total igual a 0. Entonces su indicador de facturacion tiene que ser 5 "
                                    "(ENTREGA GRATUITA).");
    }
    // Retention codes are checked only on lines that deduct retentions.
    if (linea.descuentaRetenciones)
      for (const _RetencPercep& r : linea.Retenciones_Percepciones)
        if (r.CodRet.contains(u' '))
          errores << QStringLiteral("Codigo de retencion en linea [") + n + QStringLiteral("]: ") + r.CodRet +
                         QStringLiteral(" no puede tener espacios.");
  }

  if (errores.isEmpty()) return true;
  errores.prepend(QStringLiteral("Errores:"));
  errores.prepend(QStringLiteral("No se puede numerar el documento."));
  // The message starts with the two header lines and then gives one error per line.
  if (!silence) throw ENoSePuedeNumerar(errores.join(u'\n') + u'\n');
  return false;
}

// ---- numbering ----

bool _ENumeracion::Numero_Registrado(const QString& tipo, const QString& serie, int numero) {
  // Looked up by type, serie and number, without the CAE id, since any row holding that number
  // takes it.
  preparo(ConsNumeros, {QStringLiteral("select numero from DGI00002"),
                        QStringLiteral("where tipocfe=") + ConsNumeros.StrQuoted(tipo),
                        QStringLiteral("and serie=") + ConsNumeros.StrQuoted(serie),
                        QStringLiteral("and numero=") + QString::number(numero)});
  ConsNumeros.Open();
  const bool hay = !ConsNumeros.Eof();
  ConsNumeros.Close();
  return hay;
}

int _ENumeracion::Tomo_Numero(const TCae& r) {
  const QString tipo = ConsNumeros.StrQuoted(r.TipoCFE);
  const QString serie = ConsNumeros.StrQuoted(r.Serie);
  const QString cae = ConsNumeros.StrQuoted(r.IdCae);
  // The highest number under the id may lie below the range (an id entered
  // again with other numbers): a number is never given outside its range.
  for (int n = std::max(r.NroMayor + 1, r.NroDesde); n <= r.NroHasta; ++n) {
    // Example: NroDesde 1, NroHasta 100 and NroMayor 57 try 58 first; if 58 is already registered,
    // the loop goes on to 59.
    preparo(ConsNumeros, {QStringLiteral("insert into DGI00002 (tipocfe,serie,numero,caeid) values ("),
                          tipo + u',', serie + u',', QString::number(n) + u',', cae + u')'});
    try {
      ConsNumeros.IntentoExecSQL();
    } catch (const EDatabaseError&) {
      // Only a number taken by another row moves on; any other failure would
      // fail for every number, and must be seen.
      if (Numero_Registrado(r.TipoCFE, r.Serie, n)) continue;
      throw;
    }
    // The row just inserted is found again by type, serie, number and CAE id, and given the range
    // bounds and the expiry.
    preparo(ConsNumeros, {QStringLiteral("update DGI00002 set"),
                          QStringLiteral("caedesde=") + QString::number(r.NroDesde) + u',',
                          QStringLiteral("caehasta=") + QString::number(r.NroHasta) + u',',
                          QStringLiteral("caevenc=") + ConsNumeros.StrQuoted(r.FechaHasta),
                          QStringLiteral("where tipocfe=") + tipo, QStringLiteral("and serie=") + serie,
                          QStringLiteral("and numero=") + QString::number(n), QStringLiteral("and caeid=") + cae});
    ConsNumeros.ExecSQL();
    return n;
  }
  // 0 when every number up to NroHasta is already taken.
  return 0;
}

bool _ENumeracion::Numero_Doc_DGI(_Numeracion_EDoc& Dat) {
  // First looks for a row already linked to this host document.
  preparo(cons, {QStringLiteral("select * from DGI00002"),
                 QStringLiteral("where TipoDoc=") + cons.StrQuoted(Dat.Tipo),
                 QStringLiteral("and CodigoDoc=") + QString::number(Dat.Codigo)});
  cons.Open();
  if (!cons.Eof()) {
    // The host document already has its CFE: report it, write nothing.
    Dat.Serie = cons.FieldByName(QStringLiteral("Serie")).AsString();
    Dat.TipoDoc = cons.FieldByName(QStringLiteral("TipoCFE")).AsString();
    Dat.NroDoc = cons.FieldByName(QStringLiteral("Numero")).AsInteger();
    Dat.CaeId = cons.FieldByName(QStringLiteral("CaeId")).AsString();
    // For a row with no CAE id, the range is looked up by type and number and reported, without
    // being written back.
    if (!Dat.CaeId.isEmpty()) {
      Dat.CaeDesde = cons.FieldByName(QStringLiteral("CaeDesde")).AsInteger();
      Dat.CaeHasta = cons.FieldByName(QStringLiteral("CaeHasta")).AsInteger();
      Dat.venc = cons.FieldByName(QStringLiteral("CaeVenc")).AsString();
      cons.Close();
    } else {
      cons.Close();
      if (const TCae* r = Doy_Cae_Por_Tipo_y_Numero(Dat.TipoDoc, Dat.NroDoc)) {
        Dat.CaeId = r->IdCae;
        Dat.CaeDesde = r->NroDesde;
        Dat.CaeHasta = r->NroHasta;
        Dat.venc = r->FechaHasta;
      }
    }
    return true;
  }
  cons.Close();

  const QString mensaje = QStringLiteral("No se encontro CAE valido para tipo de Documento: ") + Dat.TipoDoc +
                          QStringLiteral(". Verifique vencimiento y ultimo numero emitido.");
  // Doy_Cae also fills fCaes, which the loop below walks; because of the short-circuit, it runs
  // only when a number is to be chosen.
  if (Dat.NroDoc == 0 && !Doy_Cae(Dat.TipoDoc)) {
    platform::dialogs().message(platform::DialogKind::Information, mensaje);
    return false;
  }
  // The number is reserved and its row completed together: a completion
  // that fails (a host type longer than its column) takes the reservation
  // back with it, so a failed call never uses a number up.
  const _Numeracion_EDoc pedido = Dat;
  // Stays false unless a number was inserted or found; only then are the row completed and the
  // reservation confirmed.
  bool resultado = false;
  try {
    TTodoONada reserva(ConsNumeros.Conexion());
    if (Dat.NroDoc != 0) {
      // A number given by the caller is inserted as given; its row is then completed with whatever
      // CAE fields Dat already holds.
      preparo(ConsNumeros, {QStringLiteral("insert into DGI00002 (TipoCFE,numero,serie) values ("),
                            ConsNumeros.StrQuoted(Dat.TipoDoc) + u',', QString::number(Dat.NroDoc) + u',',
                            ConsNumeros.StrQuoted(Dat.Serie) + u')'});
      try {
        resultado = ConsNumeros.IntentoExecSQL();
      } catch (const EDatabaseError&) {
        resultado = false;
      }
      // The row of that number belongs to another document: leave it alone.
      if (!resultado) return false;
    } else {
      // When the first range yields nothing (its numbers were taken under
      // other ids), the next valid one is tried.
      for (int i = 0; i < fCaes.Count() && !resultado; ++i) {
        const TCae& r = fCaes.get_item(i);
        const int n = Tomo_Numero(r);
        if (n <= 0) continue;
        Dat.NroDoc = n;
        Dat.Serie = r.Serie;
        Dat.CaeId = r.IdCae;
        Dat.CaeDesde = r.NroDesde;
        Dat.CaeHasta = r.NroHasta;
        // The expiry is stored with dashes, as Doy_Cae_Por_Tipo_y_Numero also gives it.
        Dat.venc = conGuiones(r.FechaHasta);
        resultado = true;
      }
    }
    if (resultado) {
      Completo_Registro(Dat);
      reserva.Confirmo();
    }
  } catch (...) {
    Dat = pedido;
    throw;
  }
  // Said once nothing is held open, so no one waits on the register meanwhile.
  if (!resultado) platform::dialogs().message(platform::DialogKind::Information, mensaje);
  return resultado;
}

void _ENumeracion::Completo_Registro(const _Numeracion_EDoc& Dat) {
  // Links the reserved row to the host document and sets its Estado to IN; the row is found by
  // TipoCFE, serie and number, so Dat must already hold the chosen ones.
  preparo(ConsNumeros, {QStringLiteral("update DGI00002 set"),
                        QStringLiteral("CodigoDoc=") + QString::number(Dat.Codigo) + u',',
                        QStringLiteral("CaeId=") + ConsNumeros.StrQuoted(Dat.CaeId) + u',',
                        QStringLiteral("CaeDesde=") + QString::number(Dat.CaeDesde) + u',',
                        QStringLiteral("CaeHasta=") + QString::number(Dat.CaeHasta) + u',',
                        QStringLiteral("CaeVenc=") + ConsNumeros.StrQuoted(Dat.venc) + u',',
                        QStringLiteral("Estado=") + ConsNumeros.StrQuoted(QStringLiteral("IN")) + u',',
                        QStringLiteral("TipoDoc=") + ConsNumeros.StrQuoted(Dat.Tipo),
                        QStringLiteral("where TipoCFE=") + ConsNumeros.StrQuoted(Dat.TipoDoc),
                        QStringLiteral("and serie=") + ConsNumeros.StrQuoted(Dat.Serie),
                        QStringLiteral("and numero=") + QString::number(Dat.NroDoc)});
  ConsNumeros.ExecSQL();
}

bool _ENumeracion::Renumero(const QString& TipoDoc, int cod, int numero) {
  // Changes the number of the row linked to the host document; ExecSQL's result is returned, and a
  // database error gives false.
  preparo(ConsNumeros, {QStringLiteral("update DGI00002 set"), QStringLiteral("numero=") + QString::number(numero),
                        QStringLiteral("where TipoDoc=") + ConsNumeros.StrQuoted(TipoDoc),
                        QStringLiteral("and CodigoDoc=") + QString::number(cod)});
  try {
    return ConsNumeros.ExecSQL();
  } catch (const EDatabaseError&) {
    return false;
  }
}

void _ENumeracion::doy_Datos_DGI_por_Doc(int codigo, const QString& tipo, QString& serie, int& numero,
                                         QString& TipoCFE) {
  // The extra outputs of the Ex version go to locals that are discarded.
  QString CodSeg, Link, CaeId, CaeVenc;
  int CaeDesde = 0;
  int CaeHasta = 0;
  doy_Datos_DGI_por_DocEx(codigo, tipo, serie, numero, TipoCFE, CodSeg, Link, CaeId, CaeDesde, CaeHasta, CaeVenc);
}

void _ENumeracion::doy_Datos_DGI_por_DocEx(int codigo, const QString& tipo, QString& serie, int& numero,
                                           QString& TipoCFE, QString& CodSeg, QString& Link, QString& CaeId,
                                           int& CaeDesde, int& CaeHasta, QString& CaeVenc) {
  // Only these three are cleared; when no row is found, CodSeg, Link and the CAE outputs keep
  // whatever the caller passed in.
  serie.clear();
  TipoCFE.clear();
  numero = 0;
  preparo(cons, {QStringLiteral("select * from DGI00002"), QStringLiteral("where TipoDoc=") + cons.StrQuoted(tipo),
                 QStringLiteral("and CodigoDoc=") + QString::number(codigo)});
  cons.Open();
  if (!cons.Eof()) {
    serie = cons.FieldByName(QStringLiteral("Serie")).AsString();
    TipoCFE = cons.FieldByName(QStringLiteral("TipoCFE")).AsString();
    numero = cons.FieldByName(QStringLiteral("numero")).AsInteger();
    CodSeg = cons.FieldByName(QStringLiteral("CodSeg")).AsString();
    Link = cons.FieldByName(QStringLiteral("Link")).AsString();
    CaeId = cons.FieldByName(QStringLiteral("CaeId")).AsString();
    CaeVenc = cons.FieldByName(QStringLiteral("CaeVenc")).AsString();
    CaeDesde = cons.FieldByName(QStringLiteral("CaeDesde")).AsInteger();
    CaeHasta = cons.FieldByName(QStringLiteral("CaeHasta")).AsInteger();
  }
  cons.Close();
}
