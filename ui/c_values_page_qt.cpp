#include "ui/c_values_page_qt.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "cdebug/cdb.h"
#include "host/machine.h"
#include "ui/debugger_page_qt.h"
#include "ui/source_page_qt.h"

namespace {

namespace text {
constexpr char NoC[] = "No C program: load one built with sdcc --debug, its .cdb beside it";
constexpr char Locals[] = "Locals";
constexpr char Globals[] = "Globals";
constexpr char Name[] = "Name";
constexpr char Type[] = "Type";
constexpr char Value[] = "Value";
constexpr char NotC[] = "(no C function)";
constexpr char StaleNote[] = "Values marked [register, may be stale] are held in registers: SDCC does not record "
                             "where in its function a register holds the variable.";
constexpr char NotSet[] = "Not set: ";
}  // namespace text

QString FromLatin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

TCValuesPage::TCValuesPage(TDebuggerPage& page, QWidget* parent) : QWidget(parent), Page(page) {
  setObjectName(QStringLiteral("DebuggerCTab"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  Frames = new QComboBox(this);
  Frames->setObjectName(QStringLiteral("DbgCFrames"));
  layout->addWidget(Frames);
  View = new QTreeWidget(this);
  View->setObjectName(QStringLiteral("DbgCValues"));
  View->setUniformRowHeights(true);
  View->setHeaderLabels({QString::fromLatin1(text::Name), QString::fromLatin1(text::Type),
                         QString::fromLatin1(text::Value)});
  View->header()->setStretchLastSection(true);
  View->setColumnWidth(0, 110);
  View->setColumnWidth(1, 110);
  View->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  View->setFont(font);
  layout->addWidget(View, 1);
  Note = new QLabel(QString::fromLatin1(text::NoC), this);
  Note->setObjectName(QStringLiteral("DbgCNote"));
  Note->setWordWrap(true);
  layout->addWidget(Note);
  connect(Frames, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (Filling_ || index < 0) return;
    Frame_ = index;
    FillTree();
  });
  connect(View, &QTreeWidget::itemExpanded, this, &TCValuesPage::Expanded);
  connect(View, &QTreeWidget::itemChanged, this, &TCValuesPage::Edited);
}

void TCValuesPage::Refresh() {
  const TCdb& cdb = Page.Source->Cdb;
  TMachine& m = Page.Machine;
  Filling_ = true;
  Frames->clear();
  Frames_.clear();
  if (cdb.Empty()) {
    View->clear();
    Values_.clear();
    Note->setText(QString::fromLatin1(text::NoC));
    Frames->setEnabled(false);
    Filling_ = false;
    return;
  }
  Frames->setEnabled(true);
  Note->setText(QString::fromLatin1(text::StaleNote));
  Frames_ = CFrames(cdb, m.State, m.Z80Memory);
  for (const TCFrame& f : Frames_) {
    std::string caption = f.Function ? f.Function->Name : std::string(text::NotC);
    const std::string place = Page.Source->Map.PlaceText(f.PC);
    caption += place.empty() ? " at $" + HexWord(f.PC) : " (" + place + ")";
    Frames->addItem(FromLatin1(caption));
  }
  // A new pause starts at the innermost frame.
  Frame_ = 0;
  Frames->setCurrentIndex(Frame_);
  Filling_ = false;
  FillTree();
}

QTreeWidgetItem* TCValuesPage::AddValue(QTreeWidgetItem* parent, const TCValue& value,
                                        const std::vector<std::string>& open) {
  const TCdb& cdb = Page.Source->Cdb;
  const TCFrame& frame = Frames_[size_t(Frame_)];
  const TCMachineView view{Page.Machine.State, Page.Machine.Z80Memory};
  auto* item = new QTreeWidgetItem(parent);
  item->setText(0, FromLatin1(value.Name));
  item->setText(1, FromLatin1(value.Type.Text()));
  item->setText(2, FromLatin1(CValueText(cdb, value, frame, view)));
  const bool scalar = value.Type.IsScalar() || value.Type.IsPointer();
  if (scalar && value.Settable && value.Unavailable.empty()) item->setFlags(item->flags() | Qt::ItemIsEditable);
  Values_[item] = value;
  if (CHasChildren(cdb, value, frame, view)) {
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    if (std::find(open.begin(), open.end(), value.Expression) != open.end()) item->setExpanded(true);
  }
  return item;
}

void TCValuesPage::Expanded(QTreeWidgetItem* item) {
  if (Filling_ && item->childCount() > 0) return;
  auto found = Values_.find(item);
  if (found == Values_.end() || item->childCount() > 0) return;
  const TCdb& cdb = Page.Source->Cdb;
  const TCMachineView view{Page.Machine.State, Page.Machine.Z80Memory};
  const bool was = Filling_;
  Filling_ = true;
  for (const TCValue& child : CChildren(cdb, found->second, Frames_[size_t(Frame_)], view))
    AddValue(item, child, {});
  Filling_ = was;
}

void TCValuesPage::FillTree() {
  // The open parts stay open across a refresh, by their expressions.
  std::vector<std::string> open;
  for (const auto& [item, value] : Values_)
    if (item->isExpanded()) open.push_back(value.Expression);
  const bool was = Filling_;
  Filling_ = true;
  View->clear();
  Values_.clear();
  if (Frames_.empty()) {
    Filling_ = was;
    return;
  }
  const TCdb& cdb = Page.Source->Cdb;
  auto* locals = new QTreeWidgetItem(View);
  locals->setText(0, QString::fromLatin1(text::Locals));
  for (const TCValue& v : CLocals(cdb, Frames_[size_t(Frame_)])) AddValue(locals, v, open);
  locals->setExpanded(true);
  auto* globals = new QTreeWidgetItem(View);
  globals->setText(0, QString::fromLatin1(text::Globals));
  for (const TCValue& v : CGlobals(cdb)) AddValue(globals, v, open);
  globals->setExpanded(true);
  // Parts opened before are filled again as they open.
  std::function<void(QTreeWidgetItem*)> fill = [&](QTreeWidgetItem* item) {
    if (item->isExpanded() && Values_.count(item)) {
      Expanded(item);
      for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        const auto v = Values_.find(child);
        if (v != Values_.end() && std::find(open.begin(), open.end(), v->second.Expression) != open.end()) {
          child->setExpanded(true);
          fill(child);
        }
      }
    }
  };
  for (QTreeWidgetItem* top : {locals, globals})
    for (int i = 0; i < top->childCount(); ++i) fill(top->child(i));
  Filling_ = was;
}

void TCValuesPage::Edited(QTreeWidgetItem* item, int column) {
  if (Filling_) return;
  const auto found = Values_.find(item);
  if (found == Values_.end() || Frames_.empty()) return;
  if (column != 2) {
    // Only the value is edited: a name or type typed over comes back.
    Filling_ = true;
    item->setText(0, FromLatin1(found->second.Name));
    item->setText(1, FromLatin1(found->second.Type.Text()));
    Filling_ = false;
    return;
  }
  TMachine& m = Page.Machine;
  std::string why;
  const std::string typed = item->text(2).toStdString();
  m.BeforeHostWrite();
  Page.Debugger.NoteRegistersChange();
  if (!CSetValue(Page.Source->Cdb, found->second, Frames_[size_t(Frame_)], m.State, m.Z80Memory, typed, why))
    m.Output.ShowStatus(text::NotSet + why);
  // Everything that shows the machine is drawn again, this tab with it.
  QMetaObject::invokeMethod(this, [this] { Page.RefreshViews(); }, Qt::QueuedConnection);
}
