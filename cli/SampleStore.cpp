/*
 * Stores archive samples, instrument rows and collection records in SQLite or PostgreSQL behind
 * one SampleStore interface. SampleStore::open picks the back end from the URL's scheme and
 * creates the three tables when they are absent. addFile reads an archive file block by block,
 * turns each block into civil-time seconds and values, and hands it to samples. The SQLite store
 * inserts each block at once inside the caller's transaction, while the PostgreSQL store gathers
 * binary COPY rows and sends them only at commit or before an instrument or collection row. Both
 * key samples by factory number and time and keep an already stored sample rather than inserting
 * it twice.
 */
#include "SampleStore.h"

#include "ChartFeed.h"
#include "Rg45p.h"
#include "Rgarc.h"
#include "Rgggf.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QUuid>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <type_traits>

namespace cli {

namespace {

using namespace std::chrono;

// Writes exactly width digits, right to left and zero-padded, with no terminator. For example, 7
// at width 2 gives "07", and digits beyond width are dropped.
void putDigits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

// The shortest text that reads back as the float the chart shows.
int valueText(float value, char* out, int size) {
    // std::to_chars gives the shortest digits that round-trip the float. Parsing them as a double
    // then yields, for example, 0.1 for the float 0.1f rather than its wider binary expansion.
    return int(std::to_chars(out, out + size, value).ptr - out);
}

// --- SQLite through Qt SQL's driver --------------------------------------------------------------

class SqliteStore : public SampleStore {
public:
    // Statements are finalized and the last QSqlDatabase handle released before removeDatabase, so
    // Qt sees the named connection as unused when it is removed.
    ~SqliteStore() override {
        sqlite3_finalize(many_); // a null statement is no operation
        sqlite3_finalize(single_);
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }

    bool open(const QString& path) {
        // A fresh UUID per store keeps each store's connection name unique in Qt's process-wide
        // registry, so several stores can be open at once.
        name_ = QStringLiteral("collect-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        if (!db_.isValid())
            return fail(QStringLiteral("the SQLite driver of Qt SQL is missing."));
        db_.setDatabaseName(path);
        if (!db_.open())
            return fail(QStringLiteral("cannot open %1: %2.").arg(path, db_.lastError().text()));
        // WAL with a full sync at every commit: a commit that returned is on the disk, and a
        // crash leaves the database at its last commit.
        for (const char* sql :
             {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA busy_timeout=10000",
              "PRAGMA cache_size=-65536",
              "CREATE TABLE IF NOT EXISTS instrument(factory_number INTEGER PRIMARY KEY, "
              "version TEXT, generation INTEGER, name TEXT, port TEXT, address INTEGER, "
              "last_seen TEXT)",
              "CREATE TABLE IF NOT EXISTS sample(factory_number INTEGER NOT NULL, "
              "time TEXT NOT NULL, value REAL, unit TEXT, sensor TEXT, block INTEGER, "
              "PRIMARY KEY (factory_number, time)) WITHOUT ROWID",
              "CREATE TABLE IF NOT EXISTS collection(started TEXT, finished TEXT, "
              "factory_number INTEGER, new_samples INTEGER, result TEXT, drift_s INTEGER)"})
            if (!exec(QString::fromLatin1(sql)))
                return false;
        return true;
    }

    bool begin() override { return db_.transaction() || fail(db_.lastError().text()); }
    bool commit() override { return db_.commit() || fail(db_.lastError().text()); }
    void rollback() override { db_.rollback(); }

    bool instrument(const InstrumentRow& r) override {
        QSqlQuery q(db_);
        // With a last-seen time, the row is inserted or updated, and an empty name keeps the
        // stored one through coalesce. Without it, an existing row is left untouched.
        q.prepare(r.lastSeen.isValid()
                      ? QStringLiteral(
                            "INSERT INTO instrument VALUES (?, ?, ?, ?, ?, ?, ?) "
                            "ON CONFLICT(factory_number) DO UPDATE SET version = excluded.version, "
                            "generation = excluded.generation, name = coalesce(excluded.name, "
                            "instrument.name), port = excluded.port, address = excluded.address, "
                            "last_seen = excluded.last_seen")
                      : QStringLiteral("INSERT OR IGNORE INTO instrument VALUES (?, ?, ?, ?, ?, "
                                       "?, ?)"));
        q.addBindValue(qint64(r.factoryNumber));
        // Empty texts and non-positive numbers are bound as NULL.
        q.addBindValue(r.version.isEmpty() ? QVariant() : r.version);
        q.addBindValue(r.generation > 0 ? QVariant(r.generation) : QVariant());
        q.addBindValue(r.name.isEmpty() ? QVariant() : r.name);
        q.addBindValue(r.port.isEmpty() ? QVariant() : r.port);
        q.addBindValue(r.address > 0 ? QVariant(r.address) : QVariant());
        q.addBindValue(r.lastSeen.isValid() ? QVariant(r.lastSeen.toString(Qt::ISODate))
                                            : QVariant());
        return q.exec() || fail(q.lastError().text());
    }

    bool collection(const CollectionRow& r) override {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral("INSERT INTO collection VALUES (?, ?, ?, ?, ?, ?)"));
        q.addBindValue(r.started.toString(Qt::ISODate));
        q.addBindValue(r.finished.toString(Qt::ISODate));
        q.addBindValue(qint64(r.factoryNumber));
        q.addBindValue(qint64(r.newSamples));
        q.addBindValue(r.result);
        q.addBindValue(qint64(r.driftSeconds));
        return q.exec() || fail(q.lastError().text());
    }

    bool samples(const SampleBlock& b) override {
        // Prepared statements on the driver's own connection, bound through SQLite's C
        // interface (Qt SQL's binding costs several times SQLite's insert itself), many rows a
        // statement to spread the cost of a step.
        if (!single_) {
            const QVariant handle = db_.driver()->handle();
            // The handle is used only when the driver reports it as the sqlite3* type.
            if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
                return fail(QStringLiteral("the SQLite driver gives no connection handle."));
            sqlite_ = *static_cast<sqlite3* const*>(handle.data());
            QByteArray many = "INSERT OR IGNORE INTO sample VALUES (?,?,?,?,?,?)";
            // 64 row groups of 6 parameters make 384 parameters in the many-row statement.
            for (int i = 1; i < RowsPerStatement; ++i)
                many += ",(?,?,?,?,?,?)";
            if (sqlite3_prepare_v2(sqlite_, many.constData(), -1, &many_, nullptr) != SQLITE_OK ||
                sqlite3_prepare_v2(sqlite_, "INSERT OR IGNORE INTO sample VALUES (?,?,?,?,?,?)", -1,
                                   &single_, nullptr) != SQLITE_OK)
                return fail(QString::fromUtf8(sqlite3_errmsg(sqlite_)));
        }
        const size_t n = b.times.size();
        // The texts must live until the step: one 20-byte slot a row.
        times_.resize(RowsPerStatement * 20);
        for (size_t at = 0; at < n;) {
            // Full 64-row steps run while at least 64 rows remain, and the rest go one row a step.
            // For example, 130 rows take 64, 64, 1 and 1, which is four steps.
            const int rows = n - at >= size_t(RowsPerStatement) ? RowsPerStatement : 1;
            sqlite3_stmt* st = rows == 1 ? single_ : many_;
            for (int r = 0; r < rows; ++r) {
                char* text = times_.data() + r * 20;
                formatCivilTime(b.times[at + r], 'T', text);
                char digits[32];
                const int len = valueText(b.values[at + r], digits, sizeof digits);
                double v = 0;
                // The float's shortest text is parsed as a double, so REAL stores the value as the
                // chart shows it.
                std::from_chars(digits, digits + len, v);
                // Row r fills parameters r*6+1 to r*6+6, since SQLite numbers parameters from 1.
                const int p = r * 6;
                sqlite3_bind_int64(st, p + 1, b.factoryNumber);
                sqlite3_bind_text(st, p + 2, text, 19, SQLITE_STATIC);
                sqlite3_bind_double(st, p + 3, v);
                // unit and sensor are bound without copying and must outlive the step; they belong
                // to b for the whole call.
                sqlite3_bind_text(st, p + 4, b.unit.constData(), int(b.unit.size()), SQLITE_STATIC);
                sqlite3_bind_text(st, p + 5, b.sensor.constData(), int(b.sensor.size()),
                                  SQLITE_STATIC);
                sqlite3_bind_int(st, p + 6, b.block);
            }
            const int rc = sqlite3_step(st);
            // The reset lets the statement run again, and the next pass overwrites every binding.
            // Rows stepped before a failure stay in the caller's open transaction.
            sqlite3_reset(st);
            if (rc != SQLITE_DONE)
                return fail(QString::fromUtf8(sqlite3_errmsg(sqlite_)));
            at += size_t(rows);
        }
        return true;
    }

private:
    bool exec(const QString& sql) {
        QSqlQuery q(db_);
        return q.exec(sql) || fail(q.lastError().text());
    }

    QString name_;
    QSqlDatabase db_;
    static constexpr int RowsPerStatement = 64;
    sqlite3* sqlite_ = nullptr; // the driver's
    sqlite3_stmt* many_ = nullptr;
    sqlite3_stmt* single_ = nullptr;
    std::vector<char> times_;
};

// --- PostgreSQL through libpq -----------------------------------------------------------
// libpq itself rather than Qt SQL's driver: binary COPY moves the samples in one stream, several
// times faster than row-by-row statements.

class PostgresStore : public SampleStore {
public:
    ~PostgresStore() override {
        if (conn_)
            PQfinish(conn_);
    }

    bool open(const QString& url) {
        // On a failed connection conn_ is still kept, and the destructor frees it.
        conn_ = PQconnectdb(url.toUtf8().constData());
        if (PQstatus(conn_) != CONNECTION_OK)
            return fail(QStringLiteral("cannot connect to %1: %2")
                            .arg(url, QString::fromUtf8(PQerrorMessage(conn_)).trimmed()));
        if (!exec("SET client_min_messages = warning"))
            return false;
        // The instrument's clock keeps this machine's local time: the server converts it.
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        // The session zone follows this machine, so the server reads timestamptz texts in local
        // time. An unknown zone id leaves the server's default in place.
        if (!zone.isEmpty() && QTimeZone(zone).isValid()) {
            const QByteArray set = "SET TimeZone = '" + zone + "'";
            if (!exec(set.constData()))
                return false;
        }
        return exec("CREATE TABLE IF NOT EXISTS instrument(factory_number bigint PRIMARY KEY, "
                    "version text, generation integer, name text, port text, address integer, "
                    "last_seen timestamptz)") &&
               exec("CREATE TABLE IF NOT EXISTS sample(factory_number bigint NOT NULL, "
                    "time timestamptz NOT NULL, value double precision, unit text, sensor text, "
                    "block integer, PRIMARY KEY (factory_number, time))") &&
               exec("CREATE TABLE IF NOT EXISTS collection(started timestamptz, finished "
                    "timestamptz, factory_number bigint, new_samples bigint, result text, "
                    "drift_s bigint)");
    }

    bool begin() override {
        // Rows gathered for an earlier transaction are dropped, so each transaction sends only its
        // own.
        buffer_.clear();
        return exec("BEGIN");
    }
    // Gathered samples go in before COMMIT, and a failed flush skips the commit.
    bool commit() override { return flushSamples() && exec("COMMIT"); }
    void rollback() override {
        buffer_.clear();
        // Reads any results still pending, for example from an unfinished COPY, so the connection
        // accepts ROLLBACK.
        drain();
        exec("ROLLBACK");
    }

    bool instrument(const InstrumentRow& r) override {
        // Flushing first keeps the statements in call order and ends any COPY before a new
        // command.
        if (!flushSamples())
            return false;
        const QByteArray number = QByteArray::number(r.factoryNumber);
        const QByteArray version = r.version.toUtf8(), name = r.name.toUtf8(),
                         port = r.port.toUtf8(), generation = QByteArray::number(r.generation),
                         address = QByteArray::number(r.address),
                         seen = r.lastSeen.toString(Qt::ISODateWithMs).toUtf8();
        // A null pointer in PQexecParams's values sends SQL NULL, matching the SQLite store's NULL
        // rules.
        const char* values[7] = {number.constData(),
                                 r.version.isEmpty() ? nullptr : version.constData(),
                                 r.generation > 0 ? generation.constData() : nullptr,
                                 r.name.isEmpty() ? nullptr : name.constData(),
                                 r.port.isEmpty() ? nullptr : port.constData(),
                                 r.address > 0 ? address.constData() : nullptr,
                                 r.lastSeen.isValid() ? seen.constData() : nullptr};
        const char* sql =
            r.lastSeen.isValid()
                ? "INSERT INTO instrument VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT "
                  "(factory_number) DO UPDATE SET version = excluded.version, generation = "
                  "excluded.generation, name = coalesce(excluded.name, instrument.name), port = "
                  "excluded.port, address = excluded.address, last_seen = excluded.last_seen"
                : "INSERT INTO instrument VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO "
                  "NOTHING";
        return execParams(sql, 7, values);
    }

    bool collection(const CollectionRow& r) override {
        if (!flushSamples())
            return false;
        const QByteArray a = r.started.toString(Qt::ISODateWithMs).toUtf8(),
                         b = r.finished.toString(Qt::ISODateWithMs).toUtf8(),
                         number = QByteArray::number(r.factoryNumber),
                         n = QByteArray::number(qint64(r.newSamples)), result = r.result.toUtf8(),
                         drift = QByteArray::number(qint64(r.driftSeconds));
        const char* values[6] = {a.constData(), b.constData(),      number.constData(),
                                 n.constData(), result.constData(), drift.constData()};
        return execParams("INSERT INTO collection VALUES ($1, $2, $3, $4, $5, $6)", 6, values);
    }

    bool samples(const SampleBlock& b) override {
        // Rows of COPY's binary format: the server parses no text. The instrument's civil time
        // becomes an instant through this machine's zone, once a block unless the block
        // crosses a change of the zone's offset.
        const auto offsetAt = [](int64_t civil) {
            const auto t = sys_seconds(seconds(civil));
            const auto d = floor<days>(t);
            const year_month_day ymd{d};
            const hh_mm_ss hms{t - d};
            const QDateTime local(
                QDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))),
                QTime(int(hms.hours().count()), int(hms.minutes().count()),
                      int(hms.seconds().count())),
                Qt::LocalTime);
            return local.isValid() ? civil - local.toSecsSinceEpoch() : 0;
        };
        const size_t n = b.times.size();
        if (n == 0)
            return true;
        const int64_t firstOffset = offsetAt(b.times.front());
        // Only the first and last samples are compared. When their offsets match, the first offset
        // serves every row without a per-row zone lookup.
        const bool oneOffset = firstOffset == offsetAt(b.times.back());
        // Microseconds from 2000-01-01 00:00 UTC, PostgreSQL's epoch.
        constexpr int64_t PgEpoch = 946684800;
        // unit, sensor and block are the same on every row of the block, so their encoded fields
        // are built once and appended to each row.
        QByteArray tail;
        putBig(tail, int32_t(b.unit.size()));
        tail += b.unit;
        putBig(tail, int32_t(b.sensor.size()));
        tail += b.sensor;
        putBig(tail, int32_t(4));
        putBig(tail, int32_t(b.block));
        // Each row's fixed part is 38 bytes: the 2-byte field count plus three 4-byte lengths each
        // followed by an 8-byte value.
        buffer_.reserve(buffer_.size() + qsizetype(n) * (40 + tail.size()));
        for (size_t i = 0; i < n; ++i) {
            const int64_t civil = b.times[i];
            const int64_t utc = civil - (oneOffset ? firstOffset : offsetAt(civil));
            char digits[32];
            const int len = valueText(b.values[i], digits, sizeof digits);
            double v = 0;
            std::from_chars(digits, digits + len, v);
            uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            // Each row is a 16-bit field count, then for each field a 32-bit length and its
            // big-endian value. The timestamp counts microseconds from PgEpoch, so UTC second
            // 946684801 encodes as 1000000.
            putBig(buffer_, int16_t(6));
            putBig(buffer_, int32_t(8));
            putBig(buffer_, int64_t(b.factoryNumber));
            putBig(buffer_, int32_t(8));
            putBig(buffer_, (utc - PgEpoch) * 1'000'000);
            putBig(buffer_, int32_t(8));
            putBig(buffer_, int64_t(bits));
            buffer_ += tail;
        }
        return true;
    }

private:
    template <typename T> static void putBig(QByteArray& out, T value) {
        char bytes[sizeof(T)];
        // Shifting the unsigned form keeps the shift defined for negative values. For example,
        // int16_t 6 gives the bytes 0x00 0x06.
        auto u = static_cast<std::make_unsigned_t<T>>(value);
        for (int i = int(sizeof(T)) - 1; i >= 0; --i) {
            bytes[i] = char(u & 0xFF);
            u = static_cast<std::make_unsigned_t<T>>(u >> 8);
        }
        out.append(bytes, sizeof(T));
    }

    // COPY of the rows gathered into `table`.
    bool copyInto(const char* table) {
        const QByteArray sql = QByteArray("COPY ") + table + " FROM STDIN (FORMAT binary)";
        PGresult* res = PQexec(conn_, sql.constData());
        // Only PGRES_COPY_IN means the server is waiting for data.
        const bool started = PQresultStatus(res) == PGRES_COPY_IN;
        PQclear(res);
        if (!started) {
            error_ = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
            return false;
        }
        static const char header[19] = {'P',  'G', 'C', 'O', 'P', 'Y', '\n', '\377', '\r', '\n',
                                        '\0', 0,   0,   0,   0,   0,   0,    0,      0};
        static const char trailer[2] = {'\377', '\377'};
        bool sent = PQputCopyData(conn_, header, sizeof header) == 1;
        // The rows go in chunks of 1 MiB, so each length fits PQputCopyData's int argument.
        constexpr qsizetype Chunk = 1 << 20;
        for (qsizetype at = 0; sent && at < buffer_.size(); at += Chunk)
            sent = PQputCopyData(conn_, buffer_.constData() + at,
                                 int(std::min(Chunk, buffer_.size() - at))) == 1;
        sent = sent && PQputCopyData(conn_, trailer, sizeof trailer) == 1;
        // A non-null message in PQputCopyEnd makes the server abort the COPY. Either way, every
        // result is read until libpq returns null, so the connection is free for the next command.
        bool ok = PQputCopyEnd(conn_, sent ? nullptr : "not sent") == 1 && sent;
        while (PGresult* r = PQgetResult(conn_)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK) {
                ok = false;
                error_ = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            }
            PQclear(r);
        }
        return ok;
    }

    // The rows gathered go in. Straight into the table while none is stored yet (the usual
    // case, and the fast one); a row stored already aborts that COPY, and the rows then go
    // through a temporary table that leaves the stored ones out.
    bool flushSamples() {
        if (buffer_.isEmpty())
            return true;
        // The savepoint limits a failed COPY to itself, so a duplicate key does not abort the
        // caller's whole transaction.
        bool ok = exec("SAVEPOINT direct");
        if (ok && copyInto("sample")) {
            ok = exec("RELEASE SAVEPOINT direct");
        } else if (ok) {
            // The temporary table is created once per session and emptied both at commit and by
            // TRUNCATE, so the next flush starts empty.
            ok = exec("ROLLBACK TO SAVEPOINT direct") &&
                 exec("CREATE TEMP TABLE IF NOT EXISTS sample_in (LIKE sample) ON COMMIT "
                      "DELETE ROWS") &&
                 copyInto("sample_in") &&
                 exec("INSERT INTO sample SELECT * FROM sample_in ON CONFLICT DO NOTHING") &&
                 exec("TRUNCATE sample_in");
        }
        // The buffer is emptied even on failure, so its rows are not sent a second time.
        buffer_.clear();
        return ok;
    }

    void drain() {
        while (PGresult* res = PQgetResult(conn_))
            PQclear(res);
    }

    bool exec(const char* sql) {
        PGresult* res = PQexec(conn_, sql);
        const ExecStatusType status = PQresultStatus(res);
        // SET and CREATE report COMMAND_OK, and queries that return rows report TUPLES_OK.
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok)
            error_ = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
        PQclear(res);
        return ok;
    }

    bool execParams(const char* sql, int n, const char* const* values) {
        // All parameters are sent as text, with types inferred by the server, and the result comes
        // back as text.
        PGresult* res = PQexecParams(conn_, sql, n, nullptr, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        if (!ok)
            error_ = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
        PQclear(res);
        return ok;
    }

    PGconn* conn_ = nullptr;
    QByteArray buffer_; // rows in COPY's binary format, not sent yet
};

} // namespace

// Writes "YYYY-MM-DDTHH:MM:SS" with separator in place of the T, exactly 19 characters with no
// terminator. The seconds count wall-clock time as if it were UTC.
void formatCivilTime(int64_t civilSeconds, char separator, char* out) {
    const auto t = sys_seconds(seconds(civilSeconds));
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    putDigits(out, int(ymd.year()), 4);
    out[4] = '-';
    putDigits(out + 5, int(unsigned(ymd.month())), 2);
    out[7] = '-';
    putDigits(out + 8, int(unsigned(ymd.day())), 2);
    out[10] = separator;
    putDigits(out + 11, int(hms.hours().count()), 2);
    out[13] = ':';
    putDigits(out + 14, int(hms.minutes().count()), 2);
    out[16] = ':';
    putDigits(out + 17, int(hms.seconds().count()), 2);
}

std::unique_ptr<SampleStore> SampleStore::open(const QString& url, QString& error) {
    if (url.startsWith(QLatin1String("sqlite:"))) {
        auto store = std::make_unique<SqliteStore>();
        // The remainder after "sqlite:" is the file path, and "sqlite:" alone is refused.
        if (url.size() > 7 && store->open(url.mid(7)))
            return store;
        error = url.size() > 7 ? store->error() : QStringLiteral("sqlite: needs a file name.");
        return nullptr;
    }
    if (url.startsWith(QLatin1String("postgresql://")) ||
        url.startsWith(QLatin1String("postgres://"))) {
        auto store = std::make_unique<PostgresStore>();
        if (store->open(url))
            return store;
        error = store->error();
        return nullptr;
    }
    error = QStringLiteral("the database must be given as sqlite:PATH or "
                           "postgresql://[user@]host[:port]/dbname.");
    return nullptr;
}

bool SampleStore::addFile(uint32_t factoryNumber, const QString& path, int64_t& count) {
    // count is the number of samples handed to samples, including any the store then skips as
    // already stored.
    count = 0;
    const auto buffer = std::make_unique<SampleBuffer>();
    const ArchiveReadResult read = ReadArchiveFile(path, *buffer);
    if (!read.opened)
        return fail(
            QStringLiteral("cannot open %1.").arg(read.error.isEmpty() ? path : read.error));
    // An archive that opened but holds no block is no error: it stores nothing and reports 0.
    if (!read.usable())
        return true; // no block: nothing to store
    SampleBlock block;
    block.factoryNumber = factoryNumber;
    buffer->Rewind(SampleBuffer::RewindExport);
    if (buffer->BlockLength(SampleBuffer::Cursor::Export) == 0)
        return true;
    do {
        ++block.block;
        const auto header = buffer->ReadBlockHeader(SampleBuffer::Cursor::Export);
        const auto start = buffer->ReadBlockTime(SampleBuffer::Cursor::Export);
        QString sensor = ChartSensorName(header.sensorType);
        // Trailing commas and spaces are stripped, and trimmed() then removes any leading blanks.
        while (sensor.endsWith(u',') || sensor.endsWith(u' '))
            sensor.chop(1);
        block.sensor = sensor.trimmed().toUtf8();
        block.unit = RgDevice::unitsSuffix(header.sensorType, header.unitCode).trimmed().toUtf8();
        const year_month_day ymd{year(start.year), month(unsigned(start.month)),
                                 day(unsigned(start.day))};
        // Days since 1970 times 86400 plus the second of the day. For example, day 1 at second
        // 3600 gives 90000, and a period of 10 gives samples at 90000, 90010 and so on.
        int64_t t =
            ymd.ok() ? sys_days(ymd).time_since_epoch().count() * 86400 + start.secondOfDay() : 0;
        block.times.clear();
        block.values.clear();
        float value = 0;
        while (buffer->NextSample(value)) {
            block.times.push_back(t);
            block.values.push_back(value);
            t += header.period;
        }
        // A block with an invalid start date is still read through to reach the next block, but it
        // is neither stored nor counted.
        if (ymd.ok() && !block.times.empty()) {
            count += int64_t(block.times.size());
            if (!samples(block))
                return false;
        }
    } while (buffer->NextBlock(SampleBuffer::Cursor::Export) != 0);
    return true;
}

} // namespace cli
