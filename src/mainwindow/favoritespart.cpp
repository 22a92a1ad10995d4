/*
 * Keeps a list of favourite tests, quick steps templates and KESTUN programs, shown as a tree with
 * one bold header per type and the favourites under it. attach builds the tree, the menu and the
 * wm_startfavtest handler once. attachLists hooks the three parts' add buttons and
 * template-removal callbacks. InitFavorites reads the list from the database and SaveFavorites
 * writes it back. The selection is kept as a (type, position) pair in selected_ rather than as an
 * item, because fillList rebuilds every item; the pair is cleared whenever positions may have
 * moved. Running goes through the window's wm_startfavtest message to WMStartFavTest, which hands
 * the favourite to the part that owns its type.
 */
#include "mainwindow/favoritespart.h"

#include "mainwindow/kestunpart.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/quickstepspart.h"
#include "mainwindow/quicktestpart.h"
#include "testdef/kestuneditorview.h"
#include "testdef/qstepsview.h"
#include "testdef/qtestlistview.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QCursor>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

namespace kv {

namespace {

// Item data: the favourite's type and its position in the group (group headers carry type only).
constexpr int typeRole = Qt::UserRole;
// Position within the group, stored on favourite items only.
constexpr int posRole = Qt::UserRole + 1;
const QString notFoundText = QStringLiteral("No tests found matching the search criteria.");

// colCount is the number of columns the tree gets.
enum Column { colType, colImage, colName, colId, colHiddenType, colCount };

} // namespace

// Only stores the parts; nothing is built until attach.
FavoritesPanel::FavoritesPanel(QuickTestPart &quickTests, QuickStepsPart &quickSteps, KestunPart &kestun)
    : quickTests_(quickTests), quickSteps_(quickSteps), kestun_(kestun)
{
}

FavoritesPanel::~FavoritesPanel() = default;

void FavoritesPanel::attach(Ttms_MainForm &window)
{
    // A second attach is ignored.
    if (window_)
        return;
    window_ = &window;
    QWidget *panel = window.navigationPanel(1);
    auto *box = panel ? qobject_cast<QBoxLayout *>(panel->layout()) : nullptr;
    // The grouped list takes the place of the window's plain one.
    int at = 0;
    if (auto *plain = panel ? panel->findChild<QListWidget *>(QStringLiteral("aolist_favs")) : nullptr) {
        // The tree takes the plain list's index in the layout; if the list is not in that layout,
        // indexOf gives -1 and the tree goes first. With no panel, the tree has no parent and goes
        // into no layout.
        at = box ? std::max(0, box->indexOf(plain)) : 0;
        delete plain;
    }
    aolist_favs = new QTreeWidget(panel);
    aolist_favs->setObjectName(QStringLiteral("aolist_favs"));
    aolist_favs->setColumnCount(colCount);
    aolist_favs->setHeaderLabels({QStringLiteral("Test Type"), QString(), QStringLiteral("Test/Program Name"),
                                  QStringLiteral("Test ID"), QStringLiteral("Type")});
    aolist_favs->setColumnHidden(colHiddenType, true);
    aolist_favs->setRootIsDecorated(false);
    aolist_favs->setSelectionMode(QAbstractItemView::SingleSelection);
    aolist_favs->setContextMenuPolicy(Qt::CustomContextMenu);
    aolist_favs->header()->setStretchLastSection(false);
    aolist_favs->header()->setSectionResizeMode(colName, QHeaderView::Stretch);
    // Wide enough for the header text plus 16 pixels.
    aolist_favs->setColumnWidth(colType, aolist_favs->fontMetrics().horizontalAdvance(QStringLiteral("Test Type")) + 16);
    aolist_favs->setColumnWidth(colImage, 24);
    aolist_favs->setColumnWidth(colId, 60);
    if (box)
        box->insertWidget(at, aolist_favs, 1);

    mnu_favs = new QMenu(aolist_favs);
    mnu_favs->setObjectName(QStringLiteral("mnu_favs"));
    favrunAction = mnu_favs->addAction(QStringLiteral("Run Favorite"));
    favrunAction->setObjectName(QStringLiteral("favrun"));
    favdelAction = mnu_favs->addAction(QStringLiteral("Delete Favorite"));
    favdelAction->setObjectName(QStringLiteral("favdel"));
    // The tree is the context object, so these connections end when the tree is deleted.
    QObject::connect(favrunAction, &QAction::triggered, aolist_favs, [this] { favrunClick(); });
    QObject::connect(favdelAction, &QAction::triggered, aolist_favs, [this] { favdelClick(); });
    // The panel's own buttons do what the menu does.
    if (QAbstractButton *b = window.command(QStringLiteral("favrun")))
        QObject::connect(b, &QAbstractButton::clicked, aolist_favs, [this] { favrunClick(); });
    if (QAbstractButton *b = window.command(QStringLiteral("favdel")))
        QObject::connect(b, &QAbstractButton::clicked, aolist_favs, [this] { favdelClick(); });

    QObject::connect(aolist_favs, &QTreeWidget::itemClicked, aolist_favs, [this](QTreeWidgetItem *i) { itemClick(i); });
    QObject::connect(aolist_favs, &QTreeWidget::itemDoubleClicked, aolist_favs,
                     [this](QTreeWidgetItem *i) { itemDblClick(i); });
    QObject::connect(aolist_favs, &QWidget::customContextMenuRequested, aolist_favs,
                     [this](const QPoint &p) { itemRightClick(aolist_favs->itemAt(p)); });
    // The handler answers 1 when a favourite was started and 0 otherwise.
    window.setHandler(wm_startfavtest, [this](qintptr, qintptr) -> qintptr { return WMStartFavTest() ? 1 : 0; });
    // The instrument and the runs come and go while the panel shows.
    if (panel)
        followWhileShown(panel, [this] { updateCommands(); });
    // Shows whatever list_ holds at this point.
    fillList();
}

void FavoritesPanel::updateCommands()
{
    if (!window_)
        return;
    const SharedState &st = window_->state();
    const bool chosen = selected_.has_value();
    // Running needs a selection, a connected instrument, and no test starting or running; deleting
    // needs only a selection.
    const bool runnable = chosen && st.vktconnected && !st.start_test && !st.test_running;
    window_->setControlEnabled(window_->command(QStringLiteral("favrun")), runnable);
    window_->setControlEnabled(window_->command(QStringLiteral("favdel")), chosen);
    if (favrunAction)
        favrunAction->setEnabled(runnable);
    if (favdelAction)
        favdelAction->setEnabled(chosen);
}

void FavoritesPanel::attachLists()
{
    // For each part that has a view, the add button stores that part's selected template, with its
    // name trimmed.
    if (Tfram_testlist *v = quickTests_.view()) {
        v->setFavoritesTaken(true);
        QObject::connect(v->qt_btn3, &QAbstractButton::clicked, v, [this, v] {
            if (const QuickTestTemplate *t = v->list().selectedTemplate())
                addFavorite(fav_quicktest, t->testid, t->name.trimmed());
        });
    }
    if (QuickTestList *l = quickTests_.list())
        l->templateRemoved = [this](int id) { templateRemoved(fav_quicktest, id); };
    if (Tfram_quicksteplist *v = quickSteps_.view()) {
        v->setFavoritesTaken(true);
        QObject::connect(v->qst_fav_btn, &QAbstractButton::clicked, v, [this, v] {
            if (const QuickStepsTemplate *t = v->list().selectedTemplate())
                addFavorite(fav_quicksteps, t->testid, t->name.trimmed());
        });
    }
    if (QuickStepsList *l = quickSteps_.list())
        l->templateRemoved = [this](int id) { templateRemoved(fav_quicksteps, id); };
    if (TKestunPanel *v = kestun_.view()) {
        v->setFavoritesTaken(true);
        QObject::connect(v->kzn_btn5, &QAbstractButton::clicked, v, [this, v] {
            if (const KestunProgramRow *p = v->editor().selectedProgram())
                addFavorite(fav_kestun, p->testid, p->name.trimmed());
        });
    }
    if (KestunEditor *e = kestun_.editor())
        e->templateRemoved = [this](int id) { templateRemoved(fav_kestun, id); };
}

void FavoritesPanel::InitFavorites()
{
    // Cleared first, so after a failed read the list is empty and readFrom_ is empty, which stops
    // SaveFavorites from writing.
    list_.clear();
    selected_.reset();
    readFrom_.clear();
    TQorDataModule1 *dm = window_ ? window_->dataModule() : nullptr;
    if (dm && window_->db_connected() && dm->isConnected() && dm->dialect()) {
        try {
            FavoritesStore store(dm->connection(), *dm->dialect());
            list_ = store.read();
            // Recorded only after a successful read.
            readFrom_ = FavoritesStore::databaseIdentity(dm->connection());
        } catch (const DbError &e) {
            list_.clear();
            window_->unsetCursor();
            window_->dialogs().error(QStringLiteral("Error Reading Record:  qor_favtests  ") + e.text());
        }
    }
    fillList();
}

void FavoritesPanel::SaveFavorites()
{
    TQorDataModule1 *dm = window_ ? window_->dataModule() : nullptr;
    // Only back where they came from: a list that was never read (or read from another database, before
    // the connection changed) would overwrite favourites it never held.
    if (!dm || readFrom_.isEmpty() || !dm->dialect() || FavoritesStore::databaseIdentity(dm->connection()) != readFrom_)
        return;
    // The connection went (the server stopped answering): the list is not saved, and that is said.
    if (!dm->isConnected()) {
        window_->dialogs().error(QStringLiteral("Error Adding Record:  qor_favtests  no database is connected"));
        return;
    }
    try {
        FavoritesStore(dm->connection(), *dm->dialect()).write(list_);
    } catch (const DbError &e) {
        window_->dialogs().error(QStringLiteral("Error Adding Record:  qor_favtests  ") + e.text());
    }
}

bool FavoritesPanel::addFavorite(int type, int testid, const QString &name)
{
    // Refuses unknown types, non-positive ids, and users the window does not permit.
    if (!window_ || !FavoriteList::validType(type) || testid <= 0 || !window_->permits({}))
        return false;
    if (list_.full()) {
        window_->dialogs().error(favorites_full_text);
        return false;
    }
    list_.add({type, testid, name});
    fillList();
    window_->dialogs().information(favorite_added_text + name);
    return true;
}

void FavoritesPanel::templateRemoved(int type, int testid)
{
    // When nothing was removed, positions are unchanged and the selection is kept.
    if (list_.removeTemplate(type, testid) == 0)
        return;
    selected_.reset(); // positions moved
    fillList();
}

void FavoritesPanel::fillList()
{
    if (!aolist_favs)
        return;
    aolist_favs->clear();
    const QIcon icons[3] = {aolist_favs->style()->standardIcon(QStyle::SP_MediaPlay),
                            aolist_favs->style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                            aolist_favs->style()->standardIcon(QStyle::SP_FileDialogListView)};
    // Groups are built in type order, so the header of type t is top-level item t-1; item() relies
    // on this, and favcats and icons are indexed the same way.
    for (int type = fav_quicktest; type <= fav_quicksteps; ++type) {
        const auto &g = list_.group(type);
        auto *header = new QTreeWidgetItem(aolist_favs);
        header->setText(colType, QStringLiteral("%1 (%2)").arg(favcats[size_t(type - 1)]).arg(g.size()));
        header->setFirstColumnSpanned(true);
        QFont f = header->font(colType);
        f.setBold(true);
        header->setFont(colType, f);
        // Type 0 is not a valid type, so clicking a header clears the selection.
        header->setData(colType, typeRole, 0);
        // Enabled but not selectable.
        header->setFlags(Qt::ItemIsEnabled);
        for (int pos = 0; pos < int(g.size()); ++pos) {
            const Favorite &fav = g[size_t(pos)];
            auto *item = new QTreeWidgetItem(header);
            item->setIcon(colImage, icons[type - 1]);
            item->setText(colName, fav.name);
            item->setText(colId, QString::number(fav.testid));
            item->setText(colHiddenType, QString::number(fav.type));
            item->setData(colType, typeRole, type);
            item->setData(colType, posRole, pos);
        }
        header->setExpanded(true);
    }
    // The selection survives the rebuild when its (type, position) still exists.
    if (selected_)
        if (QTreeWidgetItem *i = item(selected_->first, selected_->second))
            aolist_favs->setCurrentItem(i);
    updateCommands();
}

QTreeWidgetItem *FavoritesPanel::item(int type, int pos) const
{
    if (!aolist_favs || !FavoriteList::validType(type))
        return nullptr;
    QTreeWidgetItem *header = aolist_favs->topLevelItem(type - 1);
    // Returns null for a position past the group's end, as after a removal shrank the group.
    return header && pos >= 0 && pos < header->childCount() ? header->child(pos) : nullptr;
}

void FavoritesPanel::itemClick(QTreeWidgetItem *i)
{
    if (!i)
        return;
    const int type = i->data(colType, typeRole).toInt();
    // A group header selects nothing: running it does nothing.
    if (FavoriteList::validType(type))
        selected_ = std::make_pair(type, i->data(colType, posRole).toInt());
    else
        selected_.reset();
    updateCommands();
}

void FavoritesPanel::itemRightClick(QTreeWidgetItem *i, bool popup)
{
    if (!i)
        return;
    // The item under the cursor becomes current first, so the menu acts on it. Clicking empty
    // space shows no menu.
    aolist_favs->setCurrentItem(i);
    itemClick(i);
    if (popup)
        mnu_favs->popup(QCursor::pos());
}

void FavoritesPanel::itemDblClick(QTreeWidgetItem *i)
{
    // Needs a connected instrument. On a header, itemClick clears the selection and the handler
    // then starts nothing.
    if (!window_ || !i || !window_->state().vktconnected)
        return;
    itemClick(i);
    window_->send(wm_startfavtest, 0, 1);
}

void FavoritesPanel::favrunClick()
{
    // Goes through itemDblClick so the same instrument check applies; a selection that no longer
    // maps to an item gives null, and nothing runs.
    if (selected_)
        itemDblClick(item(selected_->first, selected_->second));
}

void FavoritesPanel::favdelClick()
{
    // Deleting needs the same permission as adding.
    if (!selected_ || (window_ && !window_->permits({})))
        return;
    list_.remove(selected_->first, selected_->second);
    selected_.reset();
    fillList();
}

bool FavoritesPanel::WMStartFavTest()
{
    if (!window_ || !selected_)
        return false;
    const auto &g = list_.group(selected_->first);
    // Guards against a selection left over after the group shrank.
    if (selected_->second < 0 || selected_->second >= int(g.size()))
        return false;
    // Copied, so the run does not depend on list_ staying unchanged meanwhile.
    const Favorite f = g[size_t(selected_->second)];
    switch (f.type) {
    case fav_quicktest:
        return runQuickTest(f);
    case fav_kestun:
        return runKestun(f);
    // Any type other than quick test or KESTUN runs as quick steps.
    default:
        return runQuickSteps(f);
    }
}

bool FavoritesPanel::runQuickTest(const Favorite &f)
{
    Tfram_testlist *view = quickTests_.view();
    QuickTestList *list = quickTests_.list();
    if (!view || !list)
        return false;
    // The list as "Run Quick Test Templates" shows it for the favourite's name; the card run is the one
    // with the favourite's id, never another template whose name also matches.
    if (quickTests_.edtbtn_testname)
        quickTests_.edtbtn_testname->setText(f.name);
    // showList returns how many cards match the name; none means there is nothing to run.
    if (quickTests_.showList() == 0)
        return false;
    int index = -1;
    // When several cards have the id, the last one is used.
    for (int i = 0; i < int(list->cards().size()); ++i)
        if (list->cards()[size_t(i)].testid == f.testid)
            index = i;
    if (index < 0) {
        notFound();
        return false;
    }
    view->selectCard(index);
    view->qt_btn1Click();
    // Success is judged by what the shared state holds once the run button has been clicked.
    return window_->state().test_type == fav_quicktest && window_->state().test_number == f.testid;
}

bool FavoritesPanel::runQuickSteps(const Favorite &f)
{
    Tfram_quicksteplist *view = quickSteps_.view();
    QuickStepsList *list = quickSteps_.list();
    if (!view || !list)
        return false;
    // The list reads through the window's current data module.
    list->setDataModule(window_->dataModule());
    std::optional<QuickStepsTemplate> t;
    // readList returns an error text, empty when the read succeeded.
    const QString failed = readList(list->dataModule(), QStringLiteral("Error Retrieving Quick Steps Templates:  qor_QuickStepTemplate_list  "),
                                    [&] { t = checked(list->store())->load(f.testid); });
    if (!failed.isEmpty()) {
        window_->dialogs().error(failed);
        return false;
    }
    // A hidden template is not offered by the list either.
    if (!t || !t->Show) {
        notFound();
        return false;
    }
    return view->runTemplate(f.testid);
}

bool FavoritesPanel::runKestun(const Favorite &f)
{
    TKestunPanel *view = kestun_.view();
    KestunEditor *editor = kestun_.editor();
    if (!view || !editor)
        return false;
    // The panel as "Build/Run KESTUN Programs" opens it for the favourite's name; the program run is the
    // one with the favourite's id.
    if (kestun_.edtbtn_testname2)
        kestun_.edtbtn_testname2->setText(f.name);
    kestun_.showPanel();
    // A non-empty readError means the programs could not be read.
    if (!editor->readError().isEmpty())
        return false; // shown: the programs could not be read
    int index = -1;
    // Only programs marked to show count; the last match wins.
    for (int i = 0; i < int(editor->programs().size()); ++i)
        if (editor->programs()[size_t(i)].testid == f.testid && editor->programs()[size_t(i)].show)
            index = i;
    if (index < 0) {
        notFound();
        return false;
    }
    editor->clb_kznlistClick(index);
    view->refresh();
    view->kzn_btn1Click();
    return window_->state().test_type == fav_kestun && window_->state().test_number == f.testid;
}

// All three kinds report a missing favourite with the same message.
void FavoritesPanel::notFound() { window_->dialogs().error(notFoundText); }

} // namespace kv
