#pragma once
// The FAVORITES panel of the navigation bar: favourites of Quick Test templates, KESTUN programs and
// Quick Steps templates in three groups, read when the window is shown and written back at close. A
// double click (or "Run Favorite") starts the favourite's template by its id through that template's own
// Run Test, only while an instrument is connected. Program installs it after the list parts:
//
//   FavoritesPanel favs(quickTestPart, quickStepsPart, kestunPart);  parts.favorites = &favs;  ...  favs.attachLists();
//
// The lists' "Add Test to Favorites" buttons add to it, and hiding or deleting a template removes its
// favourites.
#include "mainwindow/mainwindowparts.h"
#include "testdef/favorites.h"

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class KestunPart;
class QuickStepsPart;
class QuickTestPart;

class FavoritesPanel : public FavoritesPart {
public:
    FavoritesPanel(QuickTestPart &quickTests, QuickStepsPart &quickSteps, KestunPart &kestun);
    ~FavoritesPanel() override;

    // The list, its pop-up menu and the panel's buttons; the handler of wm_startfavtest.
    void attach(Ttms_MainForm &window) override;
    // After the list parts are attached: their "Add Test to Favorites" and their template deletes.
    void attachLists();

    void InitFavorites() override;
    // Writes the list back, only into the database it was read from.
    void SaveFavorites() override;

    // "Add Test/Program to Favorites" (the sender's tag is the type): the full message at 30, else the
    // favourite joins its group and "Test/Program added to Favorites: " + name is shown.
    bool addFavorite(int type, int testid, const QString &name);
    // A template or program hidden or deleted: its favourites go.
    void templateRemoved(int type, int testid);

    const FavoriteList &favorites() const { return list_; }
    // selected_fav: (type, position in its group); nullopt for none.
    std::optional<std::pair<int, int>> selectedFavorite() const { return selected_; }
    // The list item of a favourite (nullptr when there is none).
    QTreeWidgetItem *item(int type, int pos) const;

    // aolist_favsItemClick, aolist_favsItemRightClick (menu at the cursor when popup), aolist_favsItemDblClick.
    void itemClick(QTreeWidgetItem *item);
    void itemRightClick(QTreeWidgetItem *item, bool popup = true);
    void itemDblClick(QTreeWidgetItem *item);
    // "Run Favorite" and "Delete Favorite".
    void favrunClick();
    void favdelClick();
    // wm_startfavtest: starts selected_fav. Returns whether a run was asked for.
    bool WMStartFavTest();

    QTreeWidget *aolist_favs = nullptr;
    QMenu *mnu_favs = nullptr;
    QAction *favrunAction = nullptr;
    QAction *favdelAction = nullptr;

private:
    void fillList();
    // "Run Favorite" is offered for a chosen favourite while an instrument is connected and no run is on,
    // "Delete Favorite" for a chosen one: with nothing to act on they are greyed, not silent.
    void updateCommands();
    bool runQuickTest(const Favorite &f);
    bool runQuickSteps(const Favorite &f);
    bool runKestun(const Favorite &f);
    void notFound();

    QuickTestPart &quickTests_;
    QuickStepsPart &quickSteps_;
    KestunPart &kestun_;
    Ttms_MainForm *window_ = nullptr;
    FavoriteList list_;
    std::optional<std::pair<int, int>> selected_;
    // The database the list was read from; nothing is written anywhere else.
    QString readFrom_;
};

} // namespace kv
