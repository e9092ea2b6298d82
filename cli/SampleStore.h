// The database copy of the collected archive: plain SQL tables that reporting tools query.
//   instrument(factory_number primary key, version, generation, name, port, address, last_seen)
//   sample(factory_number, time, value, unit, sensor, block, primary key (factory_number, time))
//   collection(started, finished, factory_number, new_samples, result, drift_s)
// The archive files stay the truth; a sample stored again is ignored by its key.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace cli {

struct InstrumentRow {
    uint32_t factoryNumber = 0;
    QString version;
    int generation = 0;
    QString name;
    QString port;
    int address = 0;
    QDateTime lastSeen; // invalid: not known (an import from files)
};

struct CollectionRow {
    QDateTime started, finished;
    uint32_t factoryNumber = 0;
    int64_t newSamples = 0;
    QString result;
    int64_t driftSeconds = 0;
};

// The samples of one block of an archive file, in engineering units as the chart shows them.
struct SampleBlock {
    uint32_t factoryNumber = 0;
    QByteArray unit, sensor; // UTF-8
    int block = 0;           // the block's number in its file, from 1
    // The instrument's civil time of each sample, seconds since 1970-01-01 00:00 of that
    // civil calendar (no zone), and its value.
    std::vector<int64_t> times;
    std::vector<float> values;
};

class SampleStore {
public:
    virtual ~SampleStore() = default;

    // "sqlite:PATH" or "postgresql://[user@]host[:port]/dbname" (libpq's URI; a Unix-socket
    // folder as the percent-encoded host). Creates the tables when missing. Nothing and
    // `error` set when the URL is wrong or the database refuses.
    static std::unique_ptr<SampleStore> open(const QString& url, QString& error);

    virtual bool begin() = 0;
    // Inserted, or updated when the instrument is known; an import's row (no last_seen) never
    // replaces what a collection wrote.
    virtual bool instrument(const InstrumentRow& row) = 0;
    virtual bool samples(const SampleBlock& block) = 0;
    virtual bool collection(const CollectionRow& row) = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;
    // Why the last call failed.
    QString error() const { return error_; }

    // Every sample of an archive file through samples(); `count` gets how many were sent.
    // False when the file cannot be read or the store fails.
    bool addFile(uint32_t factoryNumber, const QString& path, int64_t& count);

protected:
    bool fail(const QString& text) {
        error_ = text;
        return false;
    }
    QString error_;
};

// "yyyy-MM-ddTHH:mm:ss" (separator 'T') or with a space, of civil seconds; `out` must hold 19.
void formatCivilTime(int64_t civilSeconds, char separator, char* out);

} // namespace cli
