/*
 * Reads one database schema through a single catalogue query that returns one JSON document, and
 * turns it into lookup tables of relations, foreign keys and callable functions. Loading runs
 * first and replaces all three tables together; the lookups then answer from memory without
 * touching the database. They hand out pointers into the loaded tables, so a result must not be
 * kept across another load or beyond the life of the catalogue. Functions that could not be called
 * with named parameters, or whose rows have no known columns, are left out while loading.
 */
#include "catalog.h"

#include "db.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace gateway {

namespace {

// The whole catalogue of one schema as a single JSON document.
const char kCatalogQuery[] = R"SQL(
select json_build_object(
  'relations', (
    select coalesce(json_agg(json_build_object(
      'name', c.relname,
      'columns', (select coalesce(json_agg(json_build_object('name', a.attname,
                                                             'type', format_type(a.atttypid, a.atttypmod))
                                           order by a.attnum), '[]')
                  from pg_attribute a
                  where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped),
      'pk', (select coalesce(json_agg(a.attname order by k.ord), '[]')
             from pg_constraint con
             cross join unnest(con.conkey) with ordinality k(attnum, ord)
             join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.attnum
             where con.conrelid = c.oid and con.contype = 'p'))), '[]')
    from pg_class c
    join pg_namespace n on n.oid = c.relnamespace
    where n.nspname = $1 and c.relkind in ('r', 'v', 'm', 'p', 'f')),
  'fks', (
    select coalesce(json_agg(json_build_object(
      'name', con.conname,
      'table', c.relname,
      'columns', (select json_agg(a.attname order by k.ord)
                  from unnest(con.conkey) with ordinality k(attnum, ord)
                  join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.attnum),
      'refTable', rc.relname,
      'refColumns', (select json_agg(a.attname order by k.ord)
                     from unnest(con.confkey) with ordinality k(attnum, ord)
                     join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.attnum))), '[]')
    from pg_constraint con
    join pg_class c on c.oid = con.conrelid
    join pg_namespace n on n.oid = c.relnamespace
    join pg_class rc on rc.oid = con.confrelid
    join pg_namespace rn on rn.oid = rc.relnamespace
    where con.contype = 'f' and n.nspname = $1 and rn.nspname = $1),
  'functions', (
    select coalesce(json_agg(json_build_object(
      'name', p.proname,
      'set', p.proretset,
      'readOnly', p.provolatile in ('s', 'i'),
      'returnType', format_type(p.prorettype, null),
      'void', p.prorettype = 'void'::regtype,
      'defaults', p.pronargdefaults,
      'tableName', case when t.typtype = 'c' and tc.relkind in ('r', 'v', 'm', 'p', 'f')
                             and tn.nspname = $1 then tc.relname end,
      'typeColumns', case when t.typtype = 'c' then (
          select json_agg(json_build_object('name', a.attname, 'type', format_type(a.atttypid, a.atttypmod))
                          order by a.attnum)
          from pg_attribute a where a.attrelid = t.typrelid and a.attnum > 0 and not a.attisdropped) end,
      'args', (
          select coalesce(json_agg(json_build_object(
                   'name', coalesce(p.proargnames[i], ''),
                   'type', format_type(case when p.proallargtypes is null then p.proargtypes[i - 1]
                                            else p.proallargtypes[i] end, null),
                   'mode', coalesce(p.proargmodes[i], 'i')) order by i), '[]')
          from generate_series(1, coalesce(array_length(p.proallargtypes, 1), p.pronargs)) i))), '[]')
    from pg_proc p
    join pg_namespace n on n.oid = p.pronamespace
    join pg_type t on t.oid = p.prorettype
    left join pg_class tc on tc.oid = t.typrelid
    left join pg_namespace tn on tn.oid = tc.relnamespace
    where n.nspname = $1 and p.prokind = 'f')
)::text
)SQL";

// Turns a JSON array into strings in the same order. A JSON null or a missing key reads as an
// empty array, so the result is then an empty list.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list << item.toString();
    return list;
}

// Expects objects with `name` and `type`, the shape the query builds both for table columns and
// for the columns of a composite return type. A null gives an empty list, as in strings().
QList<Column> columns(const QJsonValue &value)
{
    QList<Column> list;
    for (const QJsonValue &item : value.toArray()) {
        const QJsonObject object = item.toObject();
        list.append({object.value(QLatin1String("name")).toString(), object.value(QLatin1String("type")).toString()});
    }
    return list;
}

} // namespace

// Linear search with an exact, case-sensitive comparison. The pointer refers to an element of this
// relation's own list, so it lasts only as long as that list is unchanged; an unknown name gives
// null.
const Column *Relation::column(const QString &name) const
{
    for (const Column &c : columns) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

// Returns false and fills `error`, which may be null, when the query fails. Members are touched
// only after the query has succeeded, so a failed reload keeps the previous catalogue usable.
bool Catalog::load(PgConnection &db, const QString &schema, PgError *error)
{
    // The schema name travels as the bound parameter $1 and is never spliced into the SQL text.
    const PgOutcome outcome = db.exec(kCatalogQuery, {schema.toUtf8()});
    if (!outcome.ok) {
        if (error)
            *error = outcome.error;
        return false;
    }
    // The query yields exactly one row with one text column, hence cell (0, 0).
    const QJsonObject root = QJsonDocument::fromJson(outcome.result.value(0, 0)).object();
    m_schema = schema;
    // Clearing comes before filling because the inserts below only add: without it, a second load
    // would keep dropped tables and double every foreign key and function.
    m_relations.clear();
    m_functions.clear();
    m_foreignKeys.clear();
    for (const QJsonValue &item : root.value(QLatin1String("relations")).toArray()) {
        const QJsonObject object = item.toObject();
        Relation relation;
        relation.name = object.value(QLatin1String("name")).toString();
        relation.columns = columns(object.value(QLatin1String("columns")));
        // Key columns come in the order of the constraint, not of the table. A view has no primary
        // key and gets an empty list.
        relation.primaryKey = strings(object.value(QLatin1String("pk")));
        m_relations.insert(relation.name, relation);
    }
    // Only keys with both ends in this schema are returned. The two column lists are sorted by
    // position in the key, so they pair by index: with columns (a, b) and refColumns (x, y), a
    // refers to x and b to y.
    for (const QJsonValue &item : root.value(QLatin1String("fks")).toArray()) {
        const QJsonObject object = item.toObject();
        m_foreignKeys.append({object.value(QLatin1String("name")).toString(),
                              object.value(QLatin1String("table")).toString(),
                              strings(object.value(QLatin1String("columns"))),
                              object.value(QLatin1String("refTable")).toString(),
                              strings(object.value(QLatin1String("refColumns")))});
    }
    for (const QJsonValue &item : root.value(QLatin1String("functions")).toArray()) {
        const QJsonObject object = item.toObject();
        Function fn;
        fn.name = object.value(QLatin1String("name")).toString();
        fn.returnsSet = object.value(QLatin1String("set")).toBool();
        fn.readOnly = object.value(QLatin1String("readOnly")).toBool();
        fn.returnType = object.value(QLatin1String("returnType")).toString();
        fn.returnsVoid = object.value(QLatin1String("void")).toBool();
        fn.returnTable = object.value(QLatin1String("tableName")).toString();
        // Set by input arguments only; an output column without a name does not exclude the
        // function.
        bool unnamed = false;
        QList<Column> outColumns;
        for (const QJsonValue &argValue : object.value(QLatin1String("args")).toArray()) {
            const QJsonObject arg = argValue.toObject();
            const QString mode = arg.value(QLatin1String("mode")).toString();
            const Column column{arg.value(QLatin1String("name")).toString(), arg.value(QLatin1String("type")).toString()};
            // Modes are PostgreSQL's: i is IN, b is INOUT, v is VARIADIC, o is OUT and t is a
            // RETURNS TABLE column. INOUT passes both tests, so f(a, INOUT b, OUT c) gives inputs
            // a, b and output columns b, c.
            if (mode == QLatin1String("i") || mode == QLatin1String("b") || mode == QLatin1String("v")) {
                if (column.name.isEmpty())
                    unnamed = true;
                fn.inArgs.append(column);
            }
            if (mode == QLatin1String("o") || mode == QLatin1String("b") || mode == QLatin1String("t"))
                outColumns.append(column);
        }
        // Functions with unnamed arguments cannot be called with named parameters.
        if (unnamed)
            continue;
        // PostgreSQL allows defaults only on trailing inputs, so a count is enough: three inputs
        // with one default make the first two required.
        fn.requiredArgs = int(fn.inArgs.size()) - object.value(QLatin1String("defaults")).toInt();
        // Several output columns make the return type record. A single one gives the function that
        // column's own type instead, so a lone OUT integer stays a scalar with returnsRows false.
        if (!outColumns.isEmpty() && fn.returnType == QLatin1String("record")) {
            fn.returnsRows = true;
            fn.returnColumns = outColumns;
        } else if (object.value(QLatin1String("typeColumns")).isArray()) {
            fn.returnsRows = true;
            fn.returnColumns = columns(object.value(QLatin1String("typeColumns")));
        } else if (fn.returnType == QLatin1String("record")) {
            // An anonymous record has no column list to call it with.
            continue;
        }
        // A multi-hash keeps overloads, which share a name but differ in arguments, side by side
        // instead of replacing one another.
        m_functions.insert(fn.name, fn);
    }
    return true;
}

// Null when the schema has no such table or view. The pointer stays valid until the next load().
const Relation *Catalog::relation(const QString &name) const
{
    const auto it = m_relations.constFind(name);
    return it == m_relations.constEnd() ? nullptr : &it.value();
}

// Gives every overload of the name, or an empty list; choosing between them by arguments is left
// to the caller.
QList<const Function *> Catalog::functions(const QString &name) const
{
    QList<const Function *> list;
    // Entries with equal keys are adjacent in a QMultiHash, so the walk can stop at the first
    // different key.
    for (auto it = m_functions.constFind(name); it != m_functions.constEnd() && it.key() == name; ++it)
        list.append(&it.value());
    return list;
}

} // namespace gateway
