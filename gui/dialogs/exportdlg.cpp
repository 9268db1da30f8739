/*
 * Lets the user pick the demo operators to export and starts the script export. Each show empties
 * and refills both combo boxes from the global document, so the raw operator pointers kept as item
 * data are as fresh as the last show. The export handler reads those pointers back, checks the
 * choice and the error states, asks for a path through the file dialog hook and calls the
 * exporter. Only a written script closes the dialog as accepted; each earlier exit leaves it open
 * with the choice kept.
 */
#include "gui/dialogs/exportdlg.hpp"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "gui/dialogs/dialoghooks.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/demoexport.hpp"

void Ui::ExportDlg::setupUi(QDialog* dialog) {
  dialog->setObjectName("ExportDlg");
  dialog->resize(363, 118);
  dialog->setModal(true);
  dialog->setWindowTitle("Export demo");
  verticalLayout_3 = new QVBoxLayout(dialog);
  verticalLayout_3->setObjectName("verticalLayout_3");
  label_3 = new QLabel("Select demo operators for ...", dialog);
  label_3->setObjectName("label_3");
  verticalLayout_3->addWidget(label_3);

  horizontalLayout = new QHBoxLayout();
  horizontalLayout->setObjectName("horizontalLayout");
  QMargins margins = horizontalLayout->contentsMargins();
  margins.setBottom(0);
  horizontalLayout->setContentsMargins(margins);
  verticalLayout = new QVBoxLayout();
  verticalLayout->setObjectName("verticalLayout");
  label_2 = new QLabel("Precalc:", dialog);
  label_2->setObjectName("label_2");
  label = new QLabel("Production:", dialog);
  label->setObjectName("label");
  // The labels and the combo boxes stand in two separate column layouts, so only the order of
  // insertion pairs them: precalc first, production second, here and in the loop over the boxes.
  // The fixed width leaves the spare room to the boxes.
  for (QLabel* l : {label_2, label}) {
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    verticalLayout->addWidget(l);
  }
  horizontalLayout->addLayout(verticalLayout);
  verticalLayout_2 = new QVBoxLayout();
  verticalLayout_2->setObjectName("verticalLayout_2");
  margins = verticalLayout_2->contentsMargins();
  margins.setBottom(3);
  verticalLayout_2->setContentsMargins(margins);
  CbPrecalcOps = new QComboBox(dialog);
  CbPrecalcOps->setObjectName("CbPrecalcOps");
  CbProdOps = new QComboBox(dialog);
  CbProdOps->setObjectName("CbProdOps");
  for (QComboBox* c : {CbPrecalcOps, CbProdOps}) {
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    verticalLayout_2->addWidget(c);
  }
  horizontalLayout->addLayout(verticalLayout_2);
  verticalLayout_3->addLayout(horizontalLayout);

  horizontalLayout_2 = new QHBoxLayout();
  horizontalLayout_2->setObjectName("horizontalLayout_2");
  horizontalLayout_2->addItem(
      new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  BtnExport = new QPushButton("&Export", dialog);
  BtnExport->setObjectName("BtnExport");
  BtnExport->setDefault(true);
  BtnCancel = new QPushButton("&Cancel", dialog);
  BtnCancel->setObjectName("BtnCancel");
  horizontalLayout_2->addWidget(BtnExport);
  horizontalLayout_2->addWidget(BtnCancel);
  horizontalLayout_2->addItem(
      new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  verticalLayout_3->addLayout(horizontalLayout_2);
}

tExportDlg::tExportDlg(QWidget* parent) : QDialog(parent) {
  qRegisterMetaType<const tOp*>("const tOp *");
  setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // Export goes to the dialog's own slot and not straight to accept(), because a failed check or a
  // cancelled file dialog must leave the dialog open.
  connect(BtnExport, &QPushButton::clicked, this, &tExportDlg::OnExportClicked);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString tExportDlg::proposedScriptPath() const {
  if (m_projectPath.isEmpty()) {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/untitled.tscr");
  }
  // For "/demos/intro.v2.prj", path() gives "/demos" and baseName() stops at the first dot, so the
  // proposal is "/demos/intro.tscr".
  const QFileInfo info(m_projectPath);
  return info.path() + "/" + info.baseName() + ".tscr";
}

void tExportDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  fillCombos();
}

void tExportDlg::fillCombos() {
  CbPrecalcOps->clear();
  CbProdOps->clear();
  // Adding to an empty box makes this first entry current, so precalc is off until the user picks
  // one. The export handler reads its null pointer as no precalc.
  CbPrecalcOps->addItem("Disable precalc screen", QVariant::fromValue<const tOp*>(nullptr));
  if (g_demoDoc) {
    for (tOpPage* page : g_demoDoc->pages) {
      for (tOp* op : page->ops) {
        const tOp* demo = op->Resolve();
        // Type and name are tested on the resolved operator, while the page in the text is the one
        // being walked.
        if (!demo || demo->descriptor->outputType != tOpResultType::Demo ||
            demo->userName.Length() == 0) {
          continue;
        }
        const QString text = QString("%1 (%2)").arg(QString::fromUtf8(demo->userName.c_str()),
                                                    QString::fromUtf8(page->name.c_str()));
        // Both boxes get the same pointer for a demo, which lets the export handler compare the
        // two choices by address.
        CbPrecalcOps->addItem(text, QVariant::fromValue(demo));
        CbProdOps->addItem(text, QVariant::fromValue(demo));
      }
    }
  }
  // An empty list alone does not tell a new user that an unnamed demo is the reason.
  CbProdOps->setPlaceholderText("No named Demo operator: name one (R) to export it");
  // Without a named demo the production box has no current item, and Export stays disabled until a
  // later show finds one.
  BtnExport->setEnabled(CbProdOps->count() > 0);
}

void tExportDlg::OnExportClicked() {
  tOp* production = const_cast<tOp*>(CbProdOps->currentData().value<const tOp*>());
  tOp* precalc = const_cast<tOp*>(CbPrecalcOps->currentData().value<const tOp*>());
  if (!production && !precalc) {
    tShowMessageBox(this, QMessageBox::Information, "Information",
                    "Production and precalc operators can't be the same!");
    return;
  }
  if (!production) return;
  if (production == precalc) {  // also both none
    tShowMessageBox(this, QMessageBox::Information, "Information",
                    "Production and precalc operators can't be the same!");
    return;
  }
  // The precalc pointer is null when precalc is disabled, so it is tested before its error state
  // is read.
  if (production->error != tOpError::None || (precalc && precalc->error != tOpError::None)) {
    tShowMessageBox(this, QMessageBox::Information, "Information",
                    "The stacks of the selected demo operators are erroneous!");
    return;
  }
  const QString path =
      tGetSaveFileName(this, proposedScriptPath(), "Tavrin Bench scripts (*.tscr)");
  if (path.isEmpty()) return;
  tString error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool written = tExportDemoScript(production, precalc, path.toUtf8().constData(), error);
  // Restored before a message box can open, whatever the result: override cursors stack, and one
  // left over would keep the wait cursor for the whole application.
  QApplication::restoreOverrideCursor();
  if (!written) {
    tShowMessageBox(this, QMessageBox::Critical, "Error", QString::fromUtf8(error.c_str()));
    return;
  }
  accept();
}
