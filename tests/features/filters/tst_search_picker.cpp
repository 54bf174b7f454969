// Selection rules and row building of the searchable multi-select, over a small area tree.
#include "pick_tree.h"
#include "search_picker_model.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Two regions; Χαλάνδρι has two neighbourhoods, listed before their area to check nesting by id.
QList<PickItem> areaItems()
{
    // The data is built for the rules below: orphan names a parent that is not in the list, ag and
    // ag2 differ in accents and capitals, and hal stands before ag although its label sorts after
    // it, which shows that areas keep list order.
    return {
        {"n2", "Πάτημα", "Αττική", QStringLiteral("hal")},
        {"n1", "Άνω Χαλάνδρι", "Αττική", QStringLiteral("hal")},
        {"hal", "Χαλάνδρι", "Αττική"},
        {"ag", "Άγιος Δημήτριος", "Αττική"},
        {"ag2", "ΑΓΙΟΣ", "Κρήτη"},
        {"her", "Ηράκλειο", "Κρήτη"},
        {"orphan", "Ορφανή", "Κρήτη", QStringLiteral("missing")},
    };
}

// "hal>n1,n2" for an area with its children; groups as "#group".
QString describe(const PickIndex &index, const QString &query, const QSet<QString> &expanded = {})
{
    QStringList parts;
    for (const PickRow &row : index.rows(query, expanded)) {
        // A row is either a header, which carries its group text, or an item, which carries an
        // index into items(). Joined with spaces, one string checks content, order and nesting at
        // once.
        if (row.kind == PickRow::Kind::header)
            parts.append(QLatin1Char('#') + row.group);
        else
            parts.append((row.child ? QStringLiteral(">") : QString()) + index.items()[row.item].id);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestSearchPicker : public QObject
{
    Q_OBJECT
private slots:
    void tree()
    {
        const PickTree tree(areaItems());
        // The orphan's parent is not an item, so it gets no entry among the children; in the rows
        // it appears at top level instead.
        QCOMPARE(tree.children.keys(), QList<QString>{"hal"});
        // Sorted by label with code units: Ά (U+0386) before Π.
        QCOMPARE(tree.children.value("hal").first().id, QStringLiteral("n1"));
        QVERIFY(!tree.children.contains("missing"));
        // Two items with the same id: the later one replaces the earlier in the lookup.
        const PickTree dup({{"a", "first", "g"}, {"a", "second", "g"}});
        QCOMPARE(dup.byId.value("a").label, QStringLiteral("second"));
    }

    void rows_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expanded");
        QTest::addColumn<QString>("rows");
        // The rows of the second group, shared by several cases. The orphan stands here like any
        // other top-level item.
        const QString crete = QStringLiteral("#Κρήτη ag2 her orphan");
        // Neighbourhoods stay folded while there is no query, so n1 and n2 do not appear.
        QTest::newRow("empty query: top level only") << QString() << QStringList() << "#Αττική hal ag " + crete;
        // Unfolding adds both children right after their area, in label order, n1 before n2,
        // although the list has them the other way round.
        QTest::newRow("unfolded area shows all its children") << QString() << QStringList{"hal"}
                                                              << "#Αττική hal >n1 >n2 ag " + crete;
        // Case, accents and outer spaces must not matter. "Άνω Χαλάνδρι" contains the text too but
        // is not shown: the area was hit by its own name, so it stays folded until the user opens
        // it.
        for (const char *q : {"ΧΑΛΑΝΔΡΙ", "χαλανδρι", "Χαλάνδρι", "  χαλάνδρι "})
            QTest::newRow(q) << QString::fromUtf8(q) << QStringList() << "#Αττική hal";
        // Once the area itself matches, unfolding shows its children without filtering them, so
        // Πάτημα appears although it does not contain the query.
        QTest::newRow("area hit by name and unfolded: all its children")
            << QStringLiteral("χαλανδρι") << QStringList{"hal"} << "#Αττική hal >n1 >n2";
        // The area does not match here but is listed to hold its matching child, which shows
        // without being unfolded. Άνω Χαλάνδρι is left out.
        QTest::newRow("only matching neighbourhoods") << QStringLiteral("πατημα") << QStringList()
                                                      << "#Αττική hal >n2";
        QTest::newRow("accentless finds accented and capitals") << QStringLiteral("αγιος") << QStringList()
                                                               << "#Αττική ag #Κρήτη ag2";
        // The ς is treated as σ on both sides, and the query runs across the space inside "Άγιος
        // Δημήτριος"; ag2 lacks the second word and drops out.
        QTest::newRow("final sigma in the query matches σ") << QStringLiteral("ιος δ") << QStringList()
                                                           << "#Αττική ag";
        // A hit on the group name brings in its items, though none of their labels contains the
        // query.
        QTest::newRow("group text is searched") << QStringLiteral("κρητη") << QStringList() << crete;
        // Folding removes case and accents but does not map Latin letters to the Greek ones of the
        // same shape.
        QTest::newRow("latin look-alikes are other letters") << QStringLiteral("XAΛANΔPI") << QStringList() << "";
        QTest::newRow("no hit") << QStringLiteral("zzz") << QStringList() << "";
    }

    void rows()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expanded);
        QFETCH(QString, rows);
        const PickIndex index(areaItems());
        // A data column holds the ids as a list, while rows() takes a set, hence the conversion.
        QCOMPARE(describe(index, query, QSet<QString>(expanded.cbegin(), expanded.cend())), rows);
    }

    void groupsSortedAndMerged()
    {
        // Items 1 and 3 share a group but are separated in the list. They must end up under one
        // header, in list order.
        const PickIndex index({{"1", "b", "Ωμέγα"}, {"2", "a", "Άλφα"}, {"3", "c", "Ωμέγα"}, {"4", "d", "Beta"}});
        // Plain code units: Latin before Greek, Ά (U+0386) before Ω.
        QCOMPARE(describe(index, {}), QStringLiteral("#Beta 4 #Άλφα 2 #Ωμέγα 1 3"));
    }

    void state_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("state"); // 0 false, 1 true, 2 partly
        QTest::newRow("leaf selected") << QStringList{"her"} << "her" << 1;
        QTest::newRow("leaf not selected") << QStringList{"hal"} << "her" << 0;
        QTest::newRow("parent with all children") << QStringList{"hal", "n1", "n2"} << "hal" << 1;
        // Both children are selected, yet the state is only partly: a full tick needs the area's
        // own id as well.
        QTest::newRow("children without the parent") << QStringList{"n1", "n2"} << "hal" << 2;
        QTest::newRow("one child") << QStringList{"n2"} << "hal" << 2;
        // The reverse case: a location can name the area without its neighbourhoods, and that is
        // not a full tick either.
        QTest::newRow("parent alone, from a location") << QStringList{"hal"} << "hal" << 2;
        QTest::newRow("nothing") << QStringList() << "hal" << 0;
    }

    void state()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, id);
        QFETCH(int, state);
        const std::optional<bool> got = PickTree(areaItems()).state(selected, id);
        // An empty optional means partly ticked and is mapped to 2; false and true become 0 and 1.
        QCOMPARE(got ? int(*got) : 2, state);
    }

    void toggle_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("result");
        QTest::newRow("leaf on") << QStringList{"ag"} << "her" << QStringList{"ag", "her"};
        QTest::newRow("leaf off") << QStringList{"ag", "her"} << "ag" << QStringList{"her"};
        QTest::newRow("empty parent selects all, children in label order")
            << QStringList() << "hal" << QStringList{"hal", "n1", "n2"};
        // From a partly ticked state a click fills up: n2 keeps its place, and the missing hal and
        // n1 are added behind it.
        QTest::newRow("partly ticked parent selects all") << QStringList{"n2"} << "hal" << QStringList{"n2", "hal", "n1"};
        QTest::newRow("parent alone selects its children too") << QStringList{"hal"} << "hal"
                                                              << QStringList{"hal", "n1", "n2"};
        // Just the full state clears. The area goes with its children, and ag, which is not part
        // of it, stays.
        QTest::newRow("full parent clears all") << QStringList{"ag", "hal", "n1", "n2"} << "hal" << QStringList{"ag"};
        // With n2 the set of neighbourhoods is complete, so hal is added by itself, after n2.
        QTest::newRow("last neighbourhood selects the area") << QStringList{"n1"} << "n2" << QStringList{"n1", "n2", "hal"};
        // An area may not stay selected without one of its neighbourhoods, so hal goes together
        // with n1 and n2 remains.
        QTest::newRow("clearing a neighbourhood clears the area, others stay")
            << QStringList{"hal", "n1", "n2"} << "n1" << QStringList{"n2"};
        QTest::newRow("unknown id is a plain leaf") << QStringList() << "zz" << QStringList{"zz"};
    }

    void toggle()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, id);
        QFETCH(QStringList, result);
        // Kept to show that toggle() returns a new list and leaves its argument alone.
        const QStringList before = selected;
        QCOMPARE(PickTree(areaItems()).toggle(selected, id), result);
        QCOMPARE(selected, before);
    }

    void chips()
    {
        const PickIndex index(areaItems());
        // chips() returns indexes into items(); the helper turns them into ids so that the checks
        // can be read.
        const auto ids = [&](const QStringList &selected) {
            QStringList out;
            for (int i : index.chips(selected))
                out.append(index.items()[i].id);
            return out;
        };
        // A selected area stands for its selected neighbourhoods; list order, not selection order.
        QCOMPARE(ids({"her", "hal", "n1", "n2"}), (QStringList{"hal", "her"}));
        // Without its area selected, a neighbourhood gets a chip of its own.
        QCOMPARE(ids({"n1"}), QStringList{"n1"});
        QCOMPARE(ids({"hal"}), QStringList{"hal"});
        QCOMPARE(ids({}), QStringList());
    }

    void groupToggleIncludesHiddenItems()
    {
        SearchPickerModel model;
        model.setItems(areaItems());
        // The query leaves Ηράκλειο as the one visible item of its group; ag2 and orphan are
        // hidden but still belong to it.
        model.setQuery(QStringLiteral("ηρακ"));
        QSignalSpy edits(&model, &SearchPickerModel::selectionEdited);
        model.setSelected({"ag", "ag2", "her", "orphan"});
        QCOMPARE(model.count(), 2); // header and Ηράκλειο
        // The tick and the size of the header are taken from the whole group of three, not from
        // the single visible row.
        QCOMPARE(model.data(model.index(0), SearchPickerModel::CheckRole).toInt(), int(Qt::Checked));
        QCOMPARE(model.data(model.index(0), SearchPickerModel::GroupSizeRole).toInt(), 3);
        model.toggleGroup(QStringLiteral("Κρήτη"));
        // A full group is cleared, hidden items included, which leaves ag from the other group.
        // takeFirst() also removes the entry, so the next check reads the second edit.
        QCOMPARE(edits.takeFirst().first().toStringList(), QStringList{"ag"});
        model.setSelected({"her"});
        QCOMPARE(model.data(model.index(0), SearchPickerModel::CheckRole).toInt(), int(Qt::PartiallyChecked));
        model.toggleGroup(QStringLiteral("Κρήτη"));
        // One of three was selected, so the toggle fills up: her keeps its place, and the hidden
        // ag2 and orphan are added.
        QCOMPARE(edits.takeFirst().first().toStringList(), (QStringList{"her", "ag2", "orphan"}));
        // The model itself never changes its selection.
        QCOMPARE(model.selected(), QStringList{"her"});
    }

    void modelRowsAndExpansion()
    {
        SearchPickerModel model;
        model.setItems(areaItems());
        // Two headers and five top-level items; the two neighbourhoods are folded.
        QCOMPARE(model.count(), 7);
        const QModelIndex hal = model.index(1);
        QCOMPARE(model.data(hal, SearchPickerModel::ItemIdRole).toString(), QStringLiteral("hal"));
        QVERIFY(model.data(hal, SearchPickerModel::ParentRole).toBool());
        QCOMPARE(model.data(hal, SearchPickerModel::ChildCountRole).toInt(), 2);
        model.setSelected({"hal"});
        // The area alone is selected, without its neighbourhoods, which counts as partly, the same
        // rule as in state_data.
        QCOMPARE(model.data(hal, SearchPickerModel::CheckRole).toInt(), int(Qt::PartiallyChecked));
        model.toggleExpanded(QStringLiteral("hal"));
        // Seven rows and the two children that unfolding adds. The rows have moved, so the indexes
        // below are fetched anew.
        QCOMPARE(model.count(), 9);
        QVERIFY(model.data(model.index(2), SearchPickerModel::ChildRole).toBool());
        QVERIFY(model.data(model.index(1), SearchPickerModel::ExpandedRole).toBool());
        // Unfolded parents and the query survive new items and a new selection.
        model.setItems(areaItems().mid(0, 4));
        model.setSelected({});
        // The first four items are the two neighbourhoods, hal and ag: one header, two areas and,
        // since hal is still unfolded, two children.
        QCOMPARE(model.count(), 5);
        model.setQuery(QStringLiteral("x"));
        // No items at all, with a query still set, must give an empty model and no chips.
        model.setItems({});
        QCOMPARE(model.count(), 0);
        QCOMPARE(model.chips(), QVariantList());
    }
};

// Selection rules and row building need no window, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestSearchPicker)
#include "tst_search_picker.moc"
