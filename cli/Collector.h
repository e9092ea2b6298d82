// The collector: many instruments on several ports, each identified, its clock and
// configuration checked and what it recorded since the last collection fetched into the
// per-instrument per-day archive files, optionally copied into a database.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace cli {

// "tars45-cli collect ..." and "tars45-cli db import ..."; nothing when the words are not
// theirs.
std::optional<int> collectCommand(const QStringList& args);
std::optional<int> dbCommand(const QStringList& args);

// What the collector keeps in each instrument's folder about its own work ("collect.state"):
// the time of the last sample stored in a file, whether the last collection ended cleanly
// (else the file it was writing), and the files whose samples a database has not taken yet.
struct CollectState {
    std::optional<int64_t> last; // civil seconds of the last sample stored
    int period = 0;              // of that sample's block
    bool clean = true;
    QString file; // the file of the last collection that stored anything
    QStringList pending;

    static CollectState read(const QString& folder);
    // Replaced whole and synced before it takes the old one's place. Empty, or why not.
    QString write(const QString& folder) const;
};

// The newest sample of an archive file, as civil seconds, and its block's period; nothing for
// a file without one. Frames cut short at the end (a killed writer) are left out.
std::optional<std::pair<int64_t, int>> lastSampleOfFile(const QString& path);

// "db import": every archive file under `dir` into the database; a line per instrument.
int importArchive(const QString& dir, const QString& url, bool quiet = false);

} // namespace cli
