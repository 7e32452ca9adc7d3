/*
 * Holds the rows of a data table and serves them to Qt views. Columns come from the field
 * descriptions of one record type, plus those that addColumn appends. updateData stores a row or
 * replaces the one with the same key, but views learn of it only when flush() announces it, so the
 * stored and the announced row counts can differ. After a load into an empty table the key index
 * is built at the first look-up, which may then merge repeated keys. Cell text runs from data()
 * through cellText() and format(); column widths are collected as rows arrive and finished in
 * contentWidth().
 */
#include "controls/CHpfDataModel.h"

#include "kit/CBaseTableColumnWidgetDelegate.h"
#include "kit/CTextWidthCache.h"
#include "records/CRecordFields.h"
#include "records/TypeManager.h"

#include <QApplication>
#include <QtMath>

namespace KDS {

// The same number as the delegate class uses, so a delegate asking data() for this role gets the
// row's key.
const int CHpfDataModel::RowKeyRole = UW::CBaseTableColumnWidgetDelegate::RowKeyRole;

namespace {

// The result serves the heading as well as the cells, as headerData and data read the same
// property.
int alignmentOf(const rkservice::CFieldDesc& field)
{
    switch (field.kind) {
    case rkservice::FIELD_INT:
    case rkservice::FIELD_NUMBER: return int(Qt::AlignRight | Qt::AlignVCenter);
    case rkservice::FIELD_DATE:
    case rkservice::FIELD_TIME:
    case rkservice::FIELD_ENUM: return int(Qt::AlignHCenter | Qt::AlignVCenter);
    default: return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// "20261223" -> "2026-12-23", "093015" -> "09:30:15"; any other text as it is.
QString formatDateTime(const std::string& raw, rkservice::EFieldKind kind)
{
    if (kind == rkservice::FIELD_DATE && raw.size() == 8) {
        // The array has no terminating zero, hence the explicit length in the next line.
        const char buf[10] = {raw[0], raw[1], raw[2], raw[3], '-', raw[4], raw[5], '-', raw[6], raw[7]};
        return QString::fromLatin1(buf, 10);
    }
    if (kind == rkservice::FIELD_TIME && raw.size() == 6) {
        const char buf[8] = {raw[0], raw[1], ':', raw[2], raw[3], ':', raw[4], raw[5]};
        return QString::fromLatin1(buf, 8);
    }
    return QString::fromStdString(raw);
}

} // namespace

// The index is given only hashes and row numbers and asks for a row's key bytes through this
// callback, so it has to be rebuilt whenever rows change their numbers. A data type without field
// descriptions gives a model with no columns.
CHpfDataModel::CHpfDataModel(int dataType, rkservice::EVoTraderType traderType, QObject* parent)
    : QAbstractTableModel(parent), m_nDataType(dataType), m_traderType(traderType),
      m_index([this](int row) { return m_rows[size_t(row)]->keyBytes(); })
{
    if (const std::vector<rkservice::CFieldDesc>* fields = rkservice::CRecordFields::of(dataType)) {
        for (const rkservice::CFieldDesc& f : *fields) {
            Column c;
            c.property = CHpfDataColumnProperty(QString::fromUtf8(f.heading), f.kind, alignmentOf(f));
            // Points into the vector that CRecordFields returns, which therefore must outlive the
            // model.
            c.field = &f;
            m_mapFieldColumns.insert(f.id, int(m_columns.size()));
            m_columns.push_back(c);
        }
    }
    // Creates the width cache, which measureRow uses without a test, so it must exist before the
    // first row.
    setMeasureFont(QApplication::font(), nullptr);
}

CHpfDataModel::~CHpfDataModel() = default;

int CHpfDataModel::rowCount(const QModelIndex& parent) const
{
    // Counts announced rows, not stored ones: Qt expects the count to change only between the
    // begin and end calls.
    return parent.isValid() ? 0 : m_nAnnounced;
}

int CHpfDataModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

const rkservice::CFieldDesc* CHpfDataModel::columnField(int column) const
{
    return column >= 0 && size_t(column) < m_columns.size() ? m_columns[size_t(column)].field : nullptr;
}

const CHpfDataColumnProperty& CHpfDataModel::columnProperty(int column) const
{
    // Static, so that the returned reference stays valid for a column out of range.
    static const CHpfDataColumnProperty none;
    return column >= 0 && size_t(column) < m_columns.size() ? m_columns[size_t(column)].property : none;
}

QVariant CHpfDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_nAnnounced || size_t(index.column()) >= m_columns.size())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return m_columns[size_t(index.column())].property.m_nAlignment;
    default:
        if (role == RowKeyRole)
            return m_rows[size_t(index.row())]->key();
        return QVariant();
    }
}

QVariant CHpfDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (section < 0 || size_t(section) >= m_columns.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_columns[size_t(section)].property.m_strHeading;
    if (role == Qt::TextAlignmentRole)
        return m_columns[size_t(section)].property.m_nAlignment;
    return QVariant();
}

Qt::ItemFlags CHpfDataModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// An added column has no field behind it, so its cells have no text and it takes no part in
// measuring.
int CHpfDataModel::addColumn(const CHpfDataColumnProperty& property)
{
    const int column = int(m_columns.size());
    beginInsertColumns(QModelIndex(), column, column);
    Column c;
    c.property = property;
    m_columns.push_back(c);
    endInsertColumns();
    return column;
}

// Adds or replaces one row without telling the views; flush() does that. A null row is ignored.
void CHpfDataModel::updateData(const boost::shared_ptr<CHpfData>& row)
{
    if (!row)
        return;
    if (m_nIndexed == 0 && m_nAnnounced == 0) {
        // Rows into an empty table (a query's result): appended without a look-up each; the
        // index is made when a key is first looked up. At 2 000 000 rows the look-ups were a
        // fifth of the load, their table far larger than the caches.
        m_rows.push_back(row);
        measureRow(int(m_rows.size()) - 1);
        return;
    }
    ensureIndex();
    const std::string key = row->keyBytes();
    const uint64_t hash = CHpfKeyIndex::hashOf(key);
    const int r = m_index.find(key, hash);
    if (r < 0) {
        m_index.insert(hash, int(m_rows.size()));
        m_rows.push_back(row);
        // Has to keep step with m_rows, or ensureIndex would take this row for one not yet
        // indexed.
        ++m_nIndexed;
        measureRow(int(m_rows.size()) - 1); // while its record is at hand
        return;
    }
    m_rows[size_t(r)] = row;
    measureRow(r); // widths only grow: a replaced row's old texts may still count
    // A row not yet announced needs no mark, as flush() will insert it with its current record.
    // The marks form a single span: changes to rows 3 and 9 later refresh 3 to 9.
    if (r < m_nAnnounced) {
        m_nDirtyFirst = m_nDirtyFirst < 0 ? r : qMin(m_nDirtyFirst, r);
        m_nDirtyLast = qMax(m_nDirtyLast, r);
    }
}

void CHpfDataModel::reserve(int rows)
{
    if (rows <= 0)
        return;
    m_rows.reserve(size_t(rows));
    m_index.reserve(size_t(rows));
}

// Indexes the rows appended without a look-up; when the counts agree nothing is left to do. It
// must run before a search by key. If a key occurs twice it also removes rows and may reset the
// model, so row numbers obtained earlier can change.
void CHpfDataModel::ensureIndex()
{
    if (m_nIndexed == m_rows.size())
        return;
    m_index.reserve(m_rows.size());
    std::vector<size_t> later; // rows whose key an earlier row has: it takes their record
    for (size_t r = m_nIndexed; r < m_rows.size(); ++r) {
        const std::string key = m_rows[r]->keyBytes();
        const uint64_t hash = CHpfKeyIndex::hashOf(key);
        const int earlier = m_index.find(key, hash);
        if (earlier < 0) {
            m_index.insert(hash, int(r));
        } else {
            // The key is the same, so the index entry of the earlier row stays right. With keys A,
            // B, A, C the first row takes the third one's record, and 2 is noted in later.
            m_rows[size_t(earlier)] = m_rows[r];
            later.push_back(r);
        }
    }
    m_nIndexed = m_rows.size();
    if (later.empty())
        return;
    // A result that holds a key twice: the later record replaces the earlier one where it stands,
    // as row by row; the rows numbered after it move up.
    const bool shown = later.front() < size_t(m_nAnnounced);
    // Views need a reset only if they have been told of one of the rows that go.
    if (shown)
        beginResetModel();
    int announcedGone = 0;
    for (size_t r : later)
        announcedGone += r < size_t(m_nAnnounced) ? 1 : 0;
    // The numbers in later ascend, so one cursor is enough. For A, B, A, C row 2 is skipped and C
    // moves from 3 to 2; if all four were announced, m_nAnnounced falls to 3.
    size_t out = 0, next = 0;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (next < later.size() && later[next] == r) {
            ++next;
            continue;
        }
        m_rows[out++] = std::move(m_rows[r]);
    }
    m_rows.resize(out);
    m_nAnnounced -= announcedGone;
    m_nDirtyFirst = m_nDirtyLast = -1;
    // Rows behind a removed one have new numbers, so the whole index is made again.
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_index.insert(CHpfKeyIndex::hashOf(m_rows[r]->keyBytes()), int(r));
    if (shown)
        endResetModel();
}

// Gives the row of a key, or a negative number if there is none. The row may not be announced yet,
// and the look-up itself may build the index and merge rows.
int CHpfDataModel::rowOfKey(const QString& key)
{
    ensureIndex();
    const std::string bytes = key.toStdString();
    return m_index.find(bytes, CHpfKeyIndex::hashOf(bytes));
}

// Drops the rows but keeps the columns. With both counters back at 0 the next load takes the quick
// path of updateData.
void CHpfDataModel::clearRows()
{
    beginResetModel();
    m_rows.clear();
    m_index.clear();
    m_nIndexed = 0;
    m_nAnnounced = 0;
    m_nDirtyFirst = m_nDirtyLast = -1;
    resetWidths();
    m_bRemeasure = false;
    endResetModel();
}

// Tells the views what has changed since the last call and returns whether there was anything.
// With 100 rows announced and 130 stored, rows 100 to 129 are inserted.
bool CHpfDataModel::flush()
{
    bool changed = false;
    const int total = int(m_rows.size());
    if (total > m_nAnnounced) {
        beginInsertRows(QModelIndex(), m_nAnnounced, total - 1);
        // Raised between begin and end, so rowCount() and data() already admit the new rows when
        // the views ask for them.
        m_nAnnounced = total;
        endInsertRows();
        changed = true;
    }
    if (m_nDirtyFirst >= 0) {
        emit dataChanged(index(m_nDirtyFirst, 0), index(m_nDirtyLast, int(m_columns.size()) - 1));
        m_nDirtyFirst = m_nDirtyLast = -1;
        changed = true;
    }
    return changed;
}

// Also works for stored rows that are not announced yet. A column without a field, or a record
// whose fields cannot be read, gives empty text.
QString CHpfDataModel::cellText(int row, int column) const
{
    if (row < 0 || size_t(row) >= m_rows.size() || column < 0 || size_t(column) >= m_columns.size())
        return QString();
    const rkservice::CFieldDesc* field = m_columns[size_t(column)].field;
    const CHpfData& data = *m_rows[size_t(row)];
    if (!field || !data.hasFields())
        return QString();
    return format(*data.record(), *field);
}

QString CHpfDataModel::format(const rkservice::IData& record, const rkservice::CFieldDesc& field) const
{
    if (field.isText())
        return field.kind == rkservice::FIELD_TEXT ? QString::fromStdString(field.text(record))
                                                   : formatDateTime(field.text(record), field.kind);
    const double v = field.number(record);
    if (field.kind == rkservice::FIELD_ENUM)
        return enumName(field, int(v));
    return formatNumber(field, v);
}

// Used for cells and for width measuring, so both see the same text. With two decimals 12.5 gives
// "12.50"; kinds other than FIELD_NUMBER lose their fraction.
QString CHpfDataModel::formatNumber(const rkservice::CFieldDesc& field, double value) const
{
    if (field.kind == rkservice::FIELD_NUMBER)
        return QString::number(value, 'f', field.decimals);
    return QString::number(qlonglong(value));
}

// Asks for a name once per field and value and keeps it. The reference points into that cache, so
// use or copy it before asking for another name.
const QString& CHpfDataModel::enumName(const rkservice::CFieldDesc& field, int value) const
{
    // Field id in the upper half, value in the lower. The cast to quint32 keeps a negative value
    // from spreading its sign bits over the id: id 5 with -1 gives 0x5FFFFFFFF.
    const qint64 key = (qint64(field.id) << 32) | quint32(value);
    auto it = m_mapEnumNames.find(key);
    if (it == m_mapEnumNames.end()) {
        const std::string name = rkservice::TypeManager::instance()->getEnumItemName(field.enumType ? field.enumType : "",
                                                                                     value, m_traderType);
        it = m_mapEnumNames.insert(key, QString::fromStdString(name));
    }
    return it.value();
}

// A different font or device makes the collected widths void; the same one keeps them, which saves
// measuring the rows again.
void CHpfDataModel::setMeasureFont(const QFont& font, const QPaintDevice* device)
{
    if (m_pWidths && m_pWidths->matches(font, device))
        return;
    m_pWidths.reset(new UW::CTextWidthCache(font, device));
    resetWidths();
}

// Forgets the widths. Rows present are measured again at the next contentWidth(), not here. The
// old minimum and maximum may stay, as hasNumber is false and the next number overwrites both.
void CHpfDataModel::resetWidths()
{
    for (Column& c : m_columns) {
        c.width = 0;
        c.hasNumber = false;
        c.numberChanged = false;
        c.enumValues.clear();
    }
    m_bRemeasure = !m_rows.empty();
}

// Adds up character advances straight from the UTF-8 bytes, building a QString only for characters
// beyond 0xFFFF, which do not fit one QChar. The sum is rounded up.
int CHpfDataModel::utf8Width(const std::string& text)
{
    qreal w = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    // Most cells are ASCII (codes, numbers, dates): a table look-up per byte, no call.
    const float* ascii = m_pWidths->asciiAdvances();
    while (p < end) {
        if (*p < 0x80) {
            w += ascii[*p++];
            continue;
        }
        uint cp = *p++;
        // Number of bytes that follow the lead byte. For E4 B8 AD it is 2; the mask 0x3F >> 2
        // leaves 4, and the two steps below give 0x138 and then 0x4E2D.
        int more = cp < 0x80 ? 0 : cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (more)
            cp &= 0x3Fu >> more;
        // The test against end stops at a sequence cut off by the end of the text.
        for (; more > 0 && p < end; --more)
            cp = (cp << 6) | (*p++ & 0x3Fu);
        if (cp <= 0xFFFF) {
            w += m_pWidths->advance(QChar(ushort(cp)));
        } else {
            const char32_t c = char32_t(cp);
            w += m_pWidths->width(QString::fromUcs4(&c, 1));
        }
    }
    return qCeil(w);
}

// Lets one row widen the columns, never narrow them. A record whose fields cannot be read is
// skipped.
void CHpfDataModel::measureRow(int row)
{
    const CHpfData& data = *m_rows[size_t(row)];
    if (!data.hasFields())
        return;
    const rkservice::IData& record = *data.record();
    for (Column& c : m_columns) {
        const rkservice::CFieldDesc* f = c.field;
        if (!f)
            continue;
        if (f->isText()) {
            const std::string& raw = f->text(record);
            int w;
            // The raw digits plus two separators make up the text of formatDateTime, without
            // building it. Text of another length is shown unchanged and measured as it is.
            if (f->kind == rkservice::FIELD_DATE && raw.size() == 8)
                w = utf8Width(raw) + 2 * qCeil(m_pWidths->advance(QLatin1Char('-')));
            else if (f->kind == rkservice::FIELD_TIME && raw.size() == 6)
                w = utf8Width(raw) + 2 * qCeil(m_pWidths->advance(QLatin1Char(':')));
            else
                w = utf8Width(raw);
            c.width = qMax(c.width, w);
            continue;
        }
        const double v = f->number(record);
        if (f->kind == rkservice::FIELD_ENUM) {
            // A value's name is measured once per column, however many rows hold it.
            if (!c.enumValues.contains(int(v))) {
                c.enumValues.insert(int(v));
                c.width = qMax(c.width, m_pWidths->width(enumName(*f, int(v))));
            }
            continue;
        }
        // Measured at the end of the batch, from the extremes only.
        if (!c.hasNumber || v < c.minValue || v > c.maxValue) {
            // A number between the extremes has no more digits than the longer of the two: with
            // -1200 and 35 seen, 7 needs no measuring.
            c.minValue = c.hasNumber ? qMin(c.minValue, v) : v;
            c.maxValue = c.hasNumber ? qMax(c.maxValue, v) : v;
            c.hasNumber = true;
            c.numberChanged = true;
        }
    }
}

// Finishes the pending measuring for all columns, not just the one asked for, so the calls that
// follow are mere look-ups until more rows come. Rows not yet announced count as well.
int CHpfDataModel::contentWidth(int column)
{
    if (column < 0 || size_t(column) >= m_columns.size())
        return 0;
    if (m_bRemeasure) {
        m_bRemeasure = false;
        for (int r = 0; r < int(m_rows.size()); ++r)
            measureRow(r);
    }
    for (Column& c : m_columns) {
        if (!c.numberChanged)
            continue;
        c.numberChanged = false;
        // The field is not null here: measureRow sets numberChanged only for a column that has
        // one.
        c.width = qMax(c.width, qMax(m_pWidths->width(formatNumber(*c.field, c.minValue)),
                                     m_pWidths->width(formatNumber(*c.field, c.maxValue))));
    }
    return m_columns[size_t(column)].width;
}

} // namespace KDS
