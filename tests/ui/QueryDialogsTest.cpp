// The query dialogs driven through their widgets, and the window's commands that use them: the
// tree filters, the Search node and AutoPlaylists.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>
#include <deque>
#include <gtest/gtest.h>

#include "Comps/GenThread.h"
#include "core/AppManage.h"
#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Playlists.h"
#include "navigation/LibraryTreeModel.h"
#include "navigation/QueryLists.h"
#include "navigation/TrackColumns.h"
#include "navigation/TrackListModel.h"
#include "Comps/Pump.h"
#include "support/TestSupport.h"
#include "appcore/AppCore.h"
#include "ui/MainWindow.h"
#include "ui/QueryDialogs.h"

namespace {
// Looks a widget up by object name; a missing one records a non-fatal failure that names it and
// returns nullptr.
template <typename W>
W* Child(QDialog& d, const char* name) {
  W* w = d.findChild<W*>(QString::fromLatin1(name));
  EXPECT_TRUE(w) << name;
  return w;
}

// SetUp resets process-wide query and filter state, starts the core, shows the main window,
// inserts seven songs, finds the tree and track-list models, and routes every query dialog to the
// queued steps.
class QueryDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are references to global state that outlives a test, so an earlier test's filter or
    // search would otherwise carry over.
    AppState() = TAppState{};
    ArtistFilter() = TTreeFilter{};
    TreeFilterQuery(0) = TQueryData{};
    SetSearchQuery(TQueryData{});
    // Written before the core starts so that it reads this setting when it starts.
    WriteAll(home.file(QStringLiteral("Cadenzo.ini")), "[System]\nShowTipOfDay=0\n");
    core = std::make_unique<TAppCore>();
    core->Start();
    window = std::make_unique<TFMainWindow>(*core);
    window->show();
    const struct {
      const char *title, *artist, *album;
      int year;
    } songs[] = {{"Yesterday", "The Beatles", "Help!", 1965}, {"Help!", "The Beatles", "Help!", 1965},
                 {"Imagine", "John Lennon", "Imagine", 1971}, {"Jealous Guy", "John Lennon", "Imagine", 1971},
                 {"Say It Ain't So", "Weezer", "Weezer", 1994}, {"Buddy Holly", "Weezer", "Weezer", 1994},
                 {"Undone", "Weezer", "Weezer", 1994}};
    // Counts the later checks rely on: The Beatles 2 tracks (1965), John Lennon 2 (1971), Weezer 3
    // (1994).
    for (const auto& s : songs) {
      // Repeated artists and albums resolve to one row each, which is why the artist node later
      // shows three artists plus "Unknown".
      const int artist = FindOrCreateArtist(QString::fromUtf8(s.artist), false);
      const int album = FindOrCreateAlbum(artist, QString::fromUtf8(s.album), false);
      ExecuteString(QStringLiteral("INSERT INTO Songs (SongTitle, IDArtist, IDAlbum, Year, SongPath, IDMedia) VALUES (?,?,?,?,?,0)"),
                    {QString::fromUtf8(s.title), artist, album, s.year, QStringLiteral(":/Music/%1.mp3").arg(QString::fromUtf8(s.title))});
    }
    tree = window->findChild<QTreeView*>(QStringLiteral("MainTree"));
    auto* list = window->findChild<QTableView*>(QStringLiteral("VTSongs"));
    ASSERT_TRUE(tree && list);
    // The dynamic_cast yields null for a model of another type, and the next assert then stops the
    // test.
    treeModel = dynamic_cast<TLibraryTreeModel*>(tree->model());
    listModel = dynamic_cast<TTrackListModel*>(list->model());
    ASSERT_TRUE(treeModel && listModel);
    // Each dialog is answered by the next step; a dialog nobody expected is cancelled.
    SetQueryDialogDriver([this](QDialog& d) {
      // An unplanned dialog is rejected, so the code that opened it sees a cancel and does not
      // wait for input.
      if (steps.empty()) {
        ADD_FAILURE() << "unexpected dialog " << d.windowTitle().toStdString();
        d.reject();
        return;
      }
      // The step is taken off the queue before it runs, so a dialog it opens, for example by
      // clicking ConditionAdd or SetConditions, is answered by the next step.
      auto step = std::move(steps.front());
      steps.pop_front();
      step(d);
    });
  }
  // The driver and dialog service are cleared first, and the window is destroyed before the core
  // because it was built on a reference to it.
  void TearDown() override {
    SetDialogService(nullptr);
    SetQueryDialogDriver({});
    window.reset();
    core.reset();
    ArtistFilter() = TTreeFilter{};
    AppState() = TAppState{};
  }
  // Matches the exact action text, mnemonic ampersand included, and returns the first match; no
  // match records a failure and returns nullptr.
  QAction* Action(const QString& text) {
    for (QAction* a : window->findChildren<QAction*>())
      if (a->text() == text) return a;
    ADD_FAILURE() << text.toStdString();
    return nullptr;
  }
  // The list fills in the background, so events are pumped until filling has stopped and the row
  // count matches; the result is false if PumpUntil gives up.
  bool ListHas(int rows) {
    return PumpUntil([&] { return !listModel->Filling() && listModel->rowCount() == rows; });
  }
  // Reads the display text of the title column, so it includes any row numbering the model adds.
  QStringList Titles() {
    QStringList t;
    for (int r = 0; r < listModel->rowCount(); ++r) t << listModel->index(r, ctTitle).data().toString();
    return t;
  }

  TempHome home;
  std::unique_ptr<TAppCore> core;
  std::unique_ptr<TFMainWindow> window;
  QTreeView* tree = nullptr;
  TLibraryTreeModel* treeModel = nullptr;
  TTrackListModel* listModel = nullptr;
  // Answers for the dialogs, used first in, first out, one per dialog opened.
  std::deque<std::function<void(QDialog&)>> steps;
};

TEST_F(QueryDialogsTest, QueryEditorCancelKeepsTheQueryAndOkStoresTheWidgets) {
  TQueryData query;
  query.QueryType = qtAdvanced;
  TQueryCondition c;
  c.Field = FindQueryField(QStringLiteral("Artists.Artist"));
  c.Operation = FindQueryOperation(2);
  c.Values = QStringList{QStringLiteral("Weezer")};
  query.Conditions.push_back(c);
  query.SortOrders.push_back(TQuerySortOrder{5, false});
  // The query as serialized before editing; comparing it after Cancel covers every field,
  // including the condition and order lists.
  const QString before = SaveQuery(query);

  // Removing a condition, adding a sort order and typing texts, then Cancel: nothing changes.
  steps.push_back([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Autoplaylist conditions"));
    EXPECT_EQ(Child<QTabWidget>(d, "Pages")->currentIndex(), 1);  // an advanced query opens there
    Child<QPushButton>(d, "ConditionRemove")->click();
    Child<QPushButton>(d, "OrderAdd")->click();
    Child<QLineEdit>(d, "Artist")->setText(QStringLiteral("abba"));
    d.reject();
  });
  // Answers the sort order editor that the OrderAdd click opens in the first step; it runs before
  // the first step goes on to reject.
  steps.push_back([](QDialog& d) { d.accept(); });  // the new sort order: Title, ascending
  // EditQuery returns 1 when cancelled and 0 on OK, here and at the OK below.
  EXPECT_EQ(EditQuery(query, qmAutoPlaylist), 1);
  EXPECT_EQ(SaveQuery(query), before);

  // OK on the Basic page: the texts, the years (two digits widened, no number -1) and sorts.
  steps.push_back([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Search for..."));
    auto* sort2 = Child<QComboBox>(d, "SortOrder2");
    EXPECT_TRUE(sort2->isHidden());  // no second sort before a first
    // Choosing a first sort reveals the second combo only; the third stays hidden until the second
    // is set.
    Child<QComboBox>(d, "SortOrder1")->setCurrentIndex(5);
    EXPECT_FALSE(sort2->isHidden());
    EXPECT_TRUE(Child<QComboBox>(d, "SortOrder3")->isHidden());
    Child<QTabWidget>(d, "Pages")->setCurrentIndex(0);
    Child<QLineEdit>(d, "Artist")->setText(QStringLiteral("abba"));
    Child<QLineEdit>(d, "YearFrom")->setText(QStringLiteral("75"));
    Child<QLineEdit>(d, "YearTo")->setText(QStringLiteral("soon"));
    Child<QPushButton>(d, "ConditionDown")->click();  // the kept list: one entry, cannot move
    d.accept();
  });
  // The search mode titles the dialog "Search for...", the AutoPlaylist mode "Autoplaylist
  // conditions".
  EXPECT_EQ(EditQuery(query, qmSearch), 0);
  // OK on the Basic page makes the query basic, while the advanced lists are kept in the query.
  EXPECT_EQ(query.QueryType, qtBasic);
  EXPECT_EQ(query.Artist, QStringLiteral("abba"));
  EXPECT_EQ(query.YearFrom, 1975);
  EXPECT_EQ(query.YearTo, -1);
  EXPECT_EQ(query.SortOrder1, 5);
  ASSERT_EQ(query.Conditions.size(), 1u);  // the advanced lists stay as they were
  EXPECT_EQ(query.Conditions[0].Values, QStringList{QStringLiteral("Weezer")});
}

TEST_F(QueryDialogsTest, ConditionOperationsAndEditorFollowTheField) {
  const struct {
    const char* field;
    QStringList ops;
    const char* editor;
  } cases[] = {
      {"Title", {QStringLiteral("Contains"), QStringLiteral("Starts with"), QStringLiteral("Equals")}, "Value"},
      {"Year", {QStringLiteral("Between"), QStringLiteral(">="), QStringLiteral("<="), QStringLiteral(">"), QStringLiteral("<"), QStringLiteral("=")}, "From"},
      {"Rating", {QStringLiteral(">="), QStringLiteral("<="), QStringLiteral("=")}, "Rating"},
      {"Mood", {QStringLiteral("Is")}, "ListValues"},
  };
  for (const auto& k : cases) {
    // Each case uses a fresh dialog on an empty condition; picking a field rebuilds the Operation
    // list and shows that field's value editor.
    TConditionDialog d(TQueryCondition{});
    auto* field = Child<QComboBox>(d, "Field");
    field->setCurrentIndex(field->findText(QString::fromUtf8(k.field)));
    auto* ops = Child<QComboBox>(d, "Operation");
    QStringList shown;
    for (int i = 0; i < ops->count(); ++i) shown << ops->itemText(i);
    EXPECT_EQ(shown, k.ops) << k.field;
    // isVisibleTo is used because the dialog is never shown, so isVisible would be false for every
    // child.
    EXPECT_TRUE(Child<QWidget>(d, k.editor)->isVisibleTo(&d)) << k.field;
  }

  // Values by editor: two values for Between, 3 stars as 60, an edited condition keeps its field.
  TQueryCondition c;
  // For Year the first operation, Between, stays selected, so both From and To are stored as
  // values.
  steps.push_back([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Query condition"));
    auto* field = Child<QComboBox>(d, "Field");
    field->setCurrentIndex(field->findText(QStringLiteral("Year")));
    Child<QLineEdit>(d, "From")->setText(QStringLiteral("1960"));
    Child<QLineEdit>(d, "To")->setText(QStringLiteral("1970"));
    d.accept();
  });
  // EditCondition also returns 0 on OK and 1 on Cancel.
  ASSERT_EQ(EditCondition(c), 0);
  EXPECT_EQ(c.Field->Caption, QStringLiteral("Year"));
  EXPECT_EQ(c.Operation->ID, 36);
  EXPECT_EQ(c.Values, (QStringList{QStringLiteral("1960"), QStringLiteral("1970")}));
  // Two values are shown joined by ';' inside parentheses.
  EXPECT_EQ(ConditionValueText(c), QStringLiteral("(1960;1970)"));
  // The second edit opens on the stored condition, so its field, operation and second value come
  // back into the widgets.
  steps.push_back([](QDialog& d) {
    EXPECT_EQ(Child<QComboBox>(d, "Field")->currentText(), QStringLiteral("Year"));
    EXPECT_EQ(Child<QComboBox>(d, "Operation")->currentText(), QStringLiteral("Between"));
    EXPECT_EQ(Child<QLineEdit>(d, "To")->text(), QStringLiteral("1970"));
    auto* field = Child<QComboBox>(d, "Field");
    field->setCurrentIndex(field->findText(QStringLiteral("Rating")));
    auto* ops = Child<QComboBox>(d, "Operation");
    ops->setCurrentIndex(ops->findText(QStringLiteral("=")));
    Child<QComboBox>(d, "Rating")->setCurrentIndex(4);
    d.accept();
  });
  ASSERT_EQ(EditCondition(c), 0);
  EXPECT_EQ(c.Operation->ID, 41);
  EXPECT_EQ(c.Values, QStringList{QStringLiteral("60")});
  // Cancel keeps the condition.
  steps.push_back([](QDialog& d) {
    // A new rating is picked but then cancelled, so the stored values must stay as they were.
    Child<QComboBox>(d, "Rating")->setCurrentIndex(11);
    d.reject();
  });
  EXPECT_EQ(EditCondition(c), 1);
  EXPECT_EQ(c.Values, QStringList{QStringLiteral("60")});
}

TEST_F(QueryDialogsTest, ArtistFilterByCountAndByQueryRebuildTheRoot) {
  const QModelIndex artists = treeModel->FixedNode(nkArtistRoot);
  tree->setCurrentIndex(artists);
  tree->expand(artists);
  EXPECT_EQ(treeModel->rowCount(artists), 4);  // "Unknown" and three artists
  // At least 3 tracks: only Weezer is left.
  steps.push_back([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Filter"));
    auto* count = Child<QSpinBox>(d, "MinCount");
    EXPECT_FALSE(count->isEnabled());
    Child<QCheckBox>(d, "ByCount")->setChecked(true);
    EXPECT_TRUE(count->isEnabled());
    count->setValue(3);
    d.accept();
  });
  // Triggering the action opens the Filter dialog, which the queued step answers.
  Action(QStringLiteral("&Filter"))->trigger();
  EXPECT_TRUE(ArtistFilter().ByCount);
  EXPECT_TRUE(tree->isExpanded(artists));
  // Only Weezer has at least 3 tracks, so one artist is left, at row 1 under the root.
  ASSERT_EQ(treeModel->rowCount(artists), 2);
  EXPECT_EQ(treeModel->index(1, 0, artists).data().toString(), QStringLiteral("Weezer"));
  EXPECT_EQ(artists.data().toString(), QStringLiteral("Artist (filtered)"));

  // By query instead: artists with a song whose title contains "imag".
  steps.push_back([](QDialog& d) {
    // SetConditions opens the "Filter conditions" dialog, answered by the next step, before this
    // step accepts.
    Child<QCheckBox>(d, "ByCount")->setChecked(false);
    Child<QCheckBox>(d, "ByQuery")->setChecked(true);
    Child<QPushButton>(d, "SetConditions")->click();
    d.accept();
  });
  steps.push_back([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Filter conditions"));
    Child<QLineEdit>(d, "SongTitle")->setText(QStringLiteral("imag"));
    d.accept();
  });
  Action(QStringLiteral("&Filter"))->trigger();
  // Only the title "Imagine" contains "imag" (case ignored), so John Lennon is the one artist
  // left.
  ASSERT_EQ(treeModel->rowCount(artists), 2);
  EXPECT_EQ(treeModel->index(1, 0, artists).data().toString(), QStringLiteral("John Lennon"));
  EXPECT_EQ(TreeFilterQuery(0).SongTitle, QStringLiteral("imag"));

  // Cancel changes nothing; switching every box off shows all again.
  steps.push_back([](QDialog& d) {
    // Unticking and then cancelling must leave ByQuery set, as the next check shows.
    Child<QCheckBox>(d, "ByQuery")->setChecked(false);
    d.reject();
  });
  Action(QStringLiteral("&Filter"))->trigger();
  EXPECT_TRUE(ArtistFilter().ByQuery);
  steps.push_back([](QDialog& d) {
    Child<QCheckBox>(d, "ByQuery")->setChecked(false);
    d.accept();
  });
  // With both boxes off, all four rows come back and the caption loses "(filtered)".
  Action(QStringLiteral("&Filter"))->trigger();
  EXPECT_EQ(treeModel->rowCount(artists), 4);
  EXPECT_EQ(artists.data().toString(), QStringLiteral("Artist"));
}

TEST_F(QueryDialogsTest, SearchFillsTheListFromTheSearchNode) {
  steps.push_back([](QDialog& d) {
    Child<QLineEdit>(d, "AnyField")->setText(QStringLiteral("weez"));
    d.accept();
  });
  Action(QStringLiteral("&Search"))->trigger();
  // The search command moves the tree selection to the Search node, which fills the list.
  EXPECT_EQ(tree->currentIndex(), treeModel->FixedNode(nkSearch));
  // "weez" in any field matches Weezer's three tracks.
  ASSERT_TRUE(ListHas(3));
  // The dialog opens on the last search; a new one on the selected node fills the list again.
  steps.push_back([](QDialog& d) {
    EXPECT_EQ(Child<QLineEdit>(d, "AnyField")->text(), QStringLiteral("weez"));
    Child<QLineEdit>(d, "AnyField")->clear();
    // Clearing the text and bounding the years to 1971 leaves John Lennon's two tracks.
    Child<QLineEdit>(d, "YearFrom")->setText(QStringLiteral("1971"));
    Child<QLineEdit>(d, "YearTo")->setText(QStringLiteral("1971"));
    d.accept();
  });
  Action(QStringLiteral("&Search"))->trigger();
  ASSERT_TRUE(ListHas(2));
  // Cancel keeps the list and the query.
  steps.push_back([](QDialog& d) { d.reject(); });
  Action(QStringLiteral("&Search"))->trigger();
  // The query still holds the last accepted search after Cancel.
  EXPECT_EQ(SearchQuery().YearFrom, 1971);
  EXPECT_TRUE(ListHas(2));
}

TEST_F(QueryDialogsTest, NewAutoPlaylistListsItsTracksAndEditingRefillsIt) {
  steps.push_back([](QDialog& d) {
    // The name prompt is a QInputDialog; the cast lets the step read its label and default text.
    auto* ask = dynamic_cast<QInputDialog*>(&d);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->labelText(), QStringLiteral("Enter new playlist's name:"));
    EXPECT_EQ(ask->textValue(), QStringLiteral("New AutoPlaylist"));
    ask->setTextValue(QStringLiteral("Sixties"));
    d.accept();
  });
  // An advanced query: Year < 1970, sorted by title, descending.
  steps.push_back([](QDialog& d) {
    // The query editor's step: ConditionAdd and OrderAdd each open a nested dialog, answered by
    // the two steps queued after this one, before this step accepts.
    Child<QTabWidget>(d, "Pages")->setCurrentIndex(1);
    Child<QPushButton>(d, "ConditionAdd")->click();
    Child<QPushButton>(d, "OrderAdd")->click();
    d.accept();
  });
  steps.push_back([](QDialog& d) {
    auto* field = Child<QComboBox>(d, "Field");
    field->setCurrentIndex(field->findText(QStringLiteral("Year")));
    auto* ops = Child<QComboBox>(d, "Operation");
    ops->setCurrentIndex(ops->findText(QStringLiteral("<")));
    Child<QLineEdit>(d, "Value")->setText(QStringLiteral("1970"));
    d.accept();
  });
  steps.push_back([](QDialog& d) {
    Child<QComboBox>(d, "Direction")->setCurrentIndex(1);
    d.accept();
  });
  Action(QStringLiteral("New &AutoPlaylist..."))->trigger();
  // All four queued steps were used: name, query, condition, and sort order.
  EXPECT_TRUE(steps.empty());
  const TMusicTreeData* node = treeModel->Record(tree->currentIndex());
  ASSERT_TRUE(node);
  EXPECT_EQ(node->Kind, nkAutoPlaylist);
  EXPECT_EQ(node->Caption, QStringLiteral("Sixties"));
  // Year < 1970 matches the two 1965 tracks; descending by title puts "Yesterday" before "Help!".
  ASSERT_TRUE(ListHas(2));
  EXPECT_EQ(Titles(), (QStringList{QStringLiteral("1. Yesterday"), QStringLiteral("2. Help!")}));  // numbered rows

  // Editing: the limit to one row is stored and the list filled again.
  steps.push_back([](QDialog& d) {
    EXPECT_EQ(Child<QTabWidget>(d, "Pages")->currentIndex(), 1);
    // Limiting to the top 1 row keeps only the first row of that descending order.
    Child<QCheckBox>(d, "LimitTop")->setChecked(true);
    Child<QSpinBox>(d, "Top")->setValue(1);
    d.accept();
  });
  Action(QStringLiteral("&Edit AutoPlaylist..."))->trigger();
  ASSERT_TRUE(ListHas(1));
  EXPECT_EQ(Titles(), QStringList{QStringLiteral("1. Yesterday")});
  // The stored query is read back from the database and parsed, so the check covers what was saved
  // rather than what the dialog held.
  auto q = OpenString(QStringLiteral("SELECT QueryData FROM Playlists WHERE IDPlaylist=?"), {node->IDPlaylist});
  TQueryData stored;
  ASSERT_TRUE(ParseQuery(stored, q->Str(0), nullptr));
  EXPECT_TRUE(stored.LimitTop);
  EXPECT_EQ(stored.Top, 1);
}
// The condition dialog refuses a number field's value that is no number, with a message, and
// stays open on it; a number then goes through. Both editors of numbers are checked.
TEST_F(QueryDialogsTest, ConditionDialogRefusesAValueThatIsNoNumber) {
  // Installs scripted message boxes so the warning is recorded rather than shown.
  auto dialogs = ScriptedDialogs::Install();
  const struct {
    const char* operation;
    const char* editor;  // the edit given the bad value
    const char* bad;
    QStringList accepted;
  } cases[] = {
      {"=", "Value", "1,5x", {QStringLiteral("1.5")}},
      {"Between", "To", "1,5", {QStringLiteral("1990"), QStringLiteral("1.5")}},
  };
  // In both cases From is set to "1990"; for "=" only the single Value edit counts, for Between
  // the bad text goes into To, so 1990 is kept as the first value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    dialogs->asked.clear();
    TQueryCondition condition;
    // The lambda holds c by reference; this is fine because EditCondition runs the step within the
    // same loop pass.
    steps.push_back([&](QDialog& d) {
      auto* field = Child<QComboBox>(d, "Field");
      field->setCurrentIndex(field->findText(QStringLiteral("Song length (seconds)")));
      auto* ops = Child<QComboBox>(d, "Operation");
      ops->setCurrentIndex(ops->findText(QString::fromLatin1(c.operation)));
      Child<QLineEdit>(d, "From")->setText(QStringLiteral("1990"));
      auto* edit = Child<QLineEdit>(d, c.editor);
      edit->setText(QString::fromLatin1(c.bad));
      // The first accept is refused: the dialog stays unaccepted, one warning appears, and the bad
      // text stays in the edit; a comma as the decimal mark is refused like any other non-number.
      d.accept();
      EXPECT_NE(d.result(), QDialog::Accepted);
      ASSERT_EQ(dialogs->asked.size(), 1u);
      EXPECT_EQ(dialogs->asked[0].text, QStringLiteral("\"%1\" is not a number. Type a number such as 1990 or 1.5 (with a "
                                                       "point), or leave the value empty.")
                                            .arg(QString::fromLatin1(c.bad)));
      EXPECT_EQ(dialogs->asked[0].kind, mtWarning);
      EXPECT_EQ(edit->text(), QString::fromLatin1(c.bad));
      edit->setText(QStringLiteral("1.5"));
      d.accept();
    });
    ASSERT_EQ(EditCondition(condition), 0);
    EXPECT_EQ(condition.Values, c.accepted);
    // Still one message: the second accept, with "1.5", raised no new warning.
    EXPECT_EQ(dialogs->asked.size(), 1u);
  }
}

// An AutoPlaylist stored with a number condition that is no number ("Year > 199x") lists as if
// the value were 0, opens in the editor showing 0, and is stored again with 0.
TEST_F(QueryDialogsTest, AutoPlaylistWithAValueThatIsNoNumberListsAndCanBeEdited) {
  auto dialogs = ScriptedDialogs::Install();
  // The playlist is created with its query text given directly, holding a Year condition whose
  // value "199x" is no number.
  const int id = CreatePlaylist(QStringLiteral("Nineties"), 0, true,
                                QStringLiteral("[Common]\r\nQueryVersion=1\r\nQueryType=2\r\n[Adv]\r\nConditionsCount=1\r\n"
                                               "OrdersCount=0\r\nLimitTop=0\r\nTop=50\r\n[AdvCond1]\r\nDBField=Songs.Year\r\n"
                                               "Condition=32\r\nValue=199x\r\n"));
  ASSERT_GT(id, 0);
  const QModelIndex playlists = treeModel->FixedNode(nkPlaylistsRoot);
  // The playlists node's children are loaded first so that FindChild can see the new playlist.
  treeModel->EnsureChildren(playlists);
  const QModelIndex node = treeModel->FindChild(playlists, [&](const TMusicTreeData& d) { return d.IDPlaylist == id; });
  ASSERT_TRUE(node.isValid());
  tree->setCurrentIndex(node);
  EXPECT_TRUE(ListHas(7));  // Year > 0: every track

  steps.push_back([](QDialog& d) {
    EXPECT_EQ(Child<QTabWidget>(d, "Pages")->currentIndex(), 1);
    const QTreeWidgetItem* condition = Child<QTreeWidget>(d, "Conditions")->topLevelItem(0);
    ASSERT_TRUE(condition);
    // The value column shows the condition's value as 0.
    EXPECT_EQ(condition->text(2), QStringLiteral("'0'"));
    d.accept();
  });
  Action(QStringLiteral("&Edit AutoPlaylist..."))->trigger();
  EXPECT_TRUE(steps.empty());
  // Opening and accepting the editor on this query raises no warning.
  EXPECT_TRUE(dialogs->asked.empty());
  auto q = OpenString(QStringLiteral("SELECT QueryData FROM Playlists WHERE IDPlaylist=?"), {id});
  // Saving again writes Value=0 in place of "199x", and the list still shows every track.
  EXPECT_TRUE(q->Str(0).contains(QStringLiteral("[AdvCond1]\r\nDBField=Songs.Year\r\nCondition=32\r\nValue=0\r\n")))
      << q->Str(0).toStdString();
  EXPECT_TRUE(ListHas(7));
}

}  // namespace
