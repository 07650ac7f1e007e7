// The note of documents going out, read back as a stop leaves it: whole,
// with one of its two slots spoilt by a write cut short, grown past its
// first size; and a file merely named like it, which is not the note's.

#include "app/NotaEnvio.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <memory>

namespace {

TNotaEnvio::TEntrada entrada(const QString& archivo, int numero, int sobre = 0) {
  return {archivo,
          QStringLiteral("111"),
          QStringLiteral("A"),
          numero,
          sobre,
          QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30))};
}

QStringList archivos(const TNotaEnvio& n) {
  QStringList r;
  for (const TNotaEnvio::TEntrada& e : n.Entradas()) r << e.archivo;
  return r;
}

TEST(NotaEnvio, WhatItNamesIsReadBackAfterAStop) {
  const QString ruta = testenv::tempDir() + QStringLiteral("/enviando.txt");
  const QString raro = QStringLiteral("/entrada/fa\u00f1o\t\"x\"\nb%20.txt");
  {
    TNotaEnvio n;
    ASSERT_TRUE(n.Abro(ruta));
    ASSERT_TRUE(n.Anoto(entrada(QStringLiteral("/entrada/a.txt"), 1, 7)));
    ASSERT_TRUE(n.Anoto(entrada(raro, 2)));
    ASSERT_TRUE(n.Anoto(entrada(QStringLiteral("/entrada/a.txt"), 3, 8)));  // replaces what it said of a.txt
    ASSERT_TRUE(n.Durable());
    n.Quito(QStringLiteral("/entrada/c.txt"));  // never named: nothing changes
  }
  TNotaEnvio n;
  ASSERT_TRUE(n.Abro(ruta));
  EXPECT_EQ(archivos(n), (QStringList{raro, QStringLiteral("/entrada/a.txt")}));
  const auto a = n.Busco(QStringLiteral("/entrada/a.txt"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->tipo, "111");
  EXPECT_EQ(a->serie, "A");
  EXPECT_EQ(a->numero, 3);
  EXPECT_EQ(a->sobre, 8);
  EXPECT_EQ(a->momento, QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30)));

  n.Quito(raro);
  n.Quito(QStringLiteral("/entrada/a.txt"));
  TNotaEnvio otra;
  ASSERT_TRUE(otra.Abro(ruta + QStringLiteral(".otra")));
  ASSERT_TRUE(otra.Abro(ruta));  // the same path again: kept as it is
  EXPECT_TRUE(otra.Entradas().isEmpty());
}

// A power cut in the middle of a write spoils the slot being written; the
// note is then what the other slot holds, the state before that write.
// What a document in doubt is asked about under, and what tells it apart
// once its file is gone, come back with it; a note an earlier version wrote,
// without them, still reads.
TEST(NotaEnvio, TheIssuersRutAndTheDocumentsDataAreReadBack) {
  const QString ruta = testenv::tempDir() + QStringLiteral("/enviando.txt");
  const QString datos =
      QStringLiteral(", emitido 2024-05-10, nombre Constructora Norte & Hijos\t\"SRL\"\n, total 1220.00");
  {
    TNotaEnvio n;
    ASSERT_TRUE(n.Abro(ruta));
    TNotaEnvio::TEntrada e = entrada(QStringLiteral("/entrada/a.xml"), 501);
    e.rut = QStringLiteral("211111110015");
    ASSERT_TRUE(n.Anoto(e));
    ASSERT_TRUE(n.Durable());
    // Described later without a sync of its own.
    e.datos = datos;
    ASSERT_TRUE(n.Anoto(e, false));
  }
  {
    TNotaEnvio n;
    ASSERT_TRUE(n.Abro(ruta));
    const auto a = n.Busco(QStringLiteral("/entrada/a.xml"));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->rut, "211111110015");
    EXPECT_EQ(a->datos, datos);
    EXPECT_EQ(a->numero, 501);
    EXPECT_TRUE(a->previa);
  }

  // As an earlier version wrote it: seven fields a line.
  const QByteArray lineas = "+\t%2Fentrada%2Fb.txt\t111\tA\t7\t3\t2026-12-13T10%3A20%3A30\n";
  const QByteArray slot = "NOTA\t5\t" + QByteArray::number(lineas.size()) + '\t' +
                          QCryptographicHash::hash(lineas, QCryptographicHash::Md5).toHex() + '\n' + lineas;
  const QByteArray lleno = slot + QByteArray(4096 - slot.size(), '\n');
  testenv::writeFile(ruta, lleno + lleno);
  TNotaEnvio n;
  ASSERT_TRUE(n.Abro(ruta));
  const auto b = n.Busco(QStringLiteral("/entrada/b.txt"));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->numero, 7);
  EXPECT_EQ(b->sobre, 3);
  EXPECT_TRUE(b->rut.isEmpty());
  EXPECT_TRUE(b->datos.isEmpty());
}

TEST(NotaEnvio, ASlotSpoiltByACutWriteLeavesTheNoteAsItWasBefore) {
  const QString ruta = testenv::tempDir() + QStringLiteral("/enviando.txt");
  {
    TNotaEnvio n;
    ASSERT_TRUE(n.Abro(ruta));
    ASSERT_TRUE(n.Anoto(entrada(QStringLiteral("/entrada/a.txt"), 1)));
    ASSERT_TRUE(n.Anoto(entrada(QStringLiteral("/entrada/b.txt"), 2)));
    ASSERT_TRUE(n.Durable());
  }
  // The last write went to one of the slots: spoil each in turn.
  QFile f(ruta);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray entero = f.readAll();
  f.close();
  const qsizetype mitad = entero.size() / 2;
  QStringList vistos;
  for (int slot = 0; slot < 2; ++slot) {
    QByteArray roto = entero;
    for (qsizetype i = slot * mitad + 40; i < slot * mitad + 60; ++i) roto[i] = 'x';
    testenv::writeFile(ruta, roto);
    TNotaEnvio n;
    ASSERT_TRUE(n.Abro(ruta));
    vistos << archivos(n).join(u',');
  }
  std::sort(vistos.begin(), vistos.end());
  EXPECT_EQ(vistos, (QStringList{"/entrada/a.txt", "/entrada/a.txt,/entrada/b.txt"}));
}

// A name far longer than a slot: the note grows, and goes on from there.
TEST(NotaEnvio, ANoteThatOutgrowsItsSlotsGrowsAndGoesOn) {
  const QString ruta = testenv::tempDir() + QStringLiteral("/enviando.txt");
  const QString largo = QStringLiteral("/entrada/") + QString(20000, u'n') + QStringLiteral(".txt");
  {
    TNotaEnvio n;
    ASSERT_TRUE(n.Abro(ruta));
    ASSERT_TRUE(n.Anoto(entrada(QStringLiteral("/entrada/a.txt"), 1)));
    ASSERT_TRUE(n.Anoto(entrada(largo, 2)));
    ASSERT_TRUE(n.Anoto(entrada(QStringLiteral("/entrada/b.txt"), 3)));
    ASSERT_TRUE(n.Durable());
    n.Quito(QStringLiteral("/entrada/a.txt"));
  }
  EXPECT_FALSE(QFile::exists(ruta + QStringLiteral(".nueva")));
  TNotaEnvio n;
  ASSERT_TRUE(n.Abro(ruta));
  EXPECT_EQ(archivos(n), (QStringList{largo, QStringLiteral("/entrada/b.txt")}));
}

// A file named like a note that is not one (a user's, where the input folder
// is the working folder) is someone else's: never written, taken or removed.
// The note goes under the next free name, and is found there again.
TEST(NotaEnvio, AFileNamedLikeANoteThatIsNotOneIsLeftAsItIs) {
  struct Caso {
    const char* que;
    QByteArray contenido;
  };
  const Caso casos[] = {
      {"text records", "C~111~A~25~20240510~1~~~~UY~0~\r\nL~3~Taladro~1~Unid~150~150\r\n"},
      {"as long as a note", QByteArray(2 * 4096, 'z')},
      {"empty", {}},
      {"the mark of a note and nothing whole", "NOTA\t7\t999\tabc\n" + QByteArray(2 * 4096, '\n')},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    const QString dir = testenv::tempDir();
    const QString ruta = dir + QStringLiteral("/enviando.txt");
    const QStringList ajenos{ruta, dir + QStringLiteral("/enviando_1.txt"), dir + QStringLiteral("/enviando_3.txt")};
    for (const QString& a : ajenos) testenv::writeFile(a, c.contenido);
    QString usada;
    {
      TNotaEnvio n;
      ASSERT_TRUE(n.Abro(ruta)) << n.Error().toStdString();
      usada = n.Ruta();
      EXPECT_EQ(usada, dir + QStringLiteral("/enviando_2.txt"));
      EXPECT_TRUE(n.Entradas().isEmpty());
      ASSERT_TRUE(n.Anoto(entrada(QStringLiteral("/entrada/a.txt"), 1)));
      ASSERT_TRUE(n.Durable());
      EXPECT_TRUE(n.Adopto([](const TNotaEnvio::TEntrada&) { return true; }));
      EXPECT_EQ(archivos(n), QStringList{"/entrada/a.txt"});
    }
    for (const QString& a : ajenos) {
      EXPECT_EQ(testenv::readFile(a), c.contenido) << a.toStdString();
      EXPECT_FALSE(TNotaEnvio::EsNota(a)) << a.toStdString();
    }
    EXPECT_TRUE(TNotaEnvio::EsNota(usada));
    TNotaEnvio otra;
    ASSERT_TRUE(otra.Abro(ruta));
    EXPECT_EQ(otra.Ruta(), usada);
    EXPECT_EQ(archivos(otra), QStringList{"/entrada/a.txt"});
    EXPECT_TRUE(QDir(dir).entryList({"*.nueva*"}, QDir::Files | QDir::Hidden).isEmpty());
  }
}

// Two processes on one working folder: each writes a note of its own, which
// it holds while it lives, so neither writes over what the other named.
// Once a process is gone, the next to look adopts what its note names of
// its own input (or of files that are gone), and the rest stays.
TEST(NotaEnvio, EachProcessWritesItsOwnNoteAndWhatAStoppedOneNamedIsAdopted) {
  const QString dir = testenv::tempDir();
  const QString ruta = dir + QStringLiteral("/enviando.txt");
  auto primera = std::make_unique<TNotaEnvio>();
  auto segunda = std::make_unique<TNotaEnvio>();
  ASSERT_TRUE(primera->Abro(ruta));
  ASSERT_TRUE(segunda->Abro(ruta));
  EXPECT_EQ(primera->Ruta(), ruta);
  EXPECT_NE(segunda->Ruta(), ruta);
  EXPECT_TRUE(segunda->Ruta().startsWith(dir + QStringLiteral("/enviando")));
  ASSERT_TRUE(primera->Anoto(entrada(QStringLiteral("/a/1.txt"), 1)));
  ASSERT_TRUE(segunda->Anoto(entrada(QStringLiteral("/b/2.txt"), 2)));
  ASSERT_TRUE(primera->Anoto(entrada(QStringLiteral("/a/3.txt"), 3)));
  ASSERT_TRUE(primera->Anoto(entrada(QStringLiteral("/b/4.txt"), 4)));
  ASSERT_TRUE(primera->Durable() && segunda->Durable());

  // While the first lives, nothing of its note is taken.
  const auto deB = [](const TNotaEnvio::TEntrada& e) { return e.archivo.startsWith(QStringLiteral("/b/")); };
  EXPECT_TRUE(segunda->Adopto(deB));
  EXPECT_EQ(archivos(*segunda), QStringList{"/b/2.txt"});

  // Stopped: the second takes what is of its own input, the rest stays for
  // whoever polls the other.
  primera.reset();
  EXPECT_TRUE(segunda->Adopto(deB));
  EXPECT_EQ(archivos(*segunda), (QStringList{"/b/2.txt", "/b/4.txt"}));
  auto otra = std::make_unique<TNotaEnvio>();
  ASSERT_TRUE(otra->Abro(ruta));
  EXPECT_EQ(otra->Ruta(), ruta);
  EXPECT_EQ(archivos(*otra), (QStringList{"/a/1.txt", "/a/3.txt"}));

  // A note adopted whole is removed.
  const QString rutaSegunda = segunda->Ruta();
  segunda.reset();
  EXPECT_TRUE(otra->Adopto([](const TNotaEnvio::TEntrada&) { return true; }));
  EXPECT_EQ(archivos(*otra), (QStringList{"/a/1.txt", "/a/3.txt", "/b/2.txt", "/b/4.txt"}));
  EXPECT_FALSE(QFile::exists(rutaSegunda));

  // A note that grew is still held by its process; a stop leaves it whole.
  ASSERT_TRUE(otra->Anoto(entrada(QStringLiteral("/a/") + QString(20000, u'n'), 5)));
  TNotaEnvio cuarta;
  ASSERT_TRUE(cuarta.Abro(ruta));
  EXPECT_NE(cuarta.Ruta(), ruta);
  otra.reset();
  EXPECT_TRUE(cuarta.Adopto([](const TNotaEnvio::TEntrada&) { return true; }));
  EXPECT_EQ(cuarta.Entradas().size(), 5);
}

// A copy looking into a stopped copy's note holds it only to take what is
// its own: a copy starting again at that moment still opens the note it
// left, and what it names stays in doubt for that copy, never lost behind a
// note of its own.
TEST(NotaEnvio, ACopyLookingIntoAStoppedCopysNoteLeavesItToThatCopy) {
  const QString ruta = testenv::tempDir() + QStringLiteral("/enviando.txt");
  TNotaEnvio mirando, deNuevo;
  {
    TNotaEnvio detenida;
    ASSERT_TRUE(detenida.Abro(ruta));
    ASSERT_TRUE(mirando.Abro(ruta));
    ASSERT_TRUE(detenida.Anoto(entrada(QStringLiteral("/a/8.txt"), 8)));
    ASSERT_TRUE(detenida.Durable());
  }
  bool abierta = false;
  EXPECT_TRUE(mirando.Adopto([&](const TNotaEnvio::TEntrada& e) {
    if (!abierta) abierta = deNuevo.Abro(ruta);
    return e.archivo.startsWith(QStringLiteral("/b/"));
  }));
  ASSERT_TRUE(abierta) << deNuevo.Error().toStdString();
  EXPECT_EQ(deNuevo.Ruta(), ruta);
  EXPECT_EQ(archivos(deNuevo), QStringList{"/a/8.txt"});
  EXPECT_TRUE(mirando.Entradas().isEmpty());
}

TEST(NotaEnvio, ANoteThatCannotBeOpenedSaysWhy) {
  TNotaEnvio n;
  EXPECT_FALSE(n.Abro(testenv::tempDir() + QStringLiteral("/no/existe/enviando.txt")));
  EXPECT_FALSE(n.Error().isEmpty());
  EXPECT_FALSE(n.Anoto(entrada(QStringLiteral("/entrada/a.txt"), 1)));
}

}  // namespace
