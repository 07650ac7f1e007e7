#pragma once
// Help window listing the text-record letters and their fields.

#include <QDialog>

class QTreeWidget;

class TfrmCampos : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCampos(QWidget* parent = nullptr);

  QTreeWidget* lista() const { return fLista; }

  // Letter, reference and the fields separated by "~", in the window's order.
  struct Fila {
    const char* Letra;
    const char* Referencia;
    const char* Campos;
  };
  static const QList<Fila>& Filas();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void armoLista();
  QTreeWidget* fLista;
};
