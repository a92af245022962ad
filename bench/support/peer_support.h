#pragma once
// What the benchmarks that compare with SQLite share: their scratch folder,
// the checked calls of the SQLite API, and SQLite's two locking modes. Our
// engine opens its files for one connection, as SQLite does in its exclusive
// locking mode, so a benchmark on a file database runs the peer both ways and
// prints both ratios.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace bench_support {

// A folder of this process under the system's temporary folder, made once.
inline std::string ScratchFolder(const std::string& stem) {
    const auto path =
        std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string();
}

// A failed SQLite call ends the benchmark with SQLite's message.
inline void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

inline void Exec(sqlite3* db, const std::string& sql) {
    Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
}

// ---- Locking modes ---------------------------------------------------------------------------

enum class PeerLocking { Default, Exclusive };

// The mode of the peer benchmark that runs now; the registered pair sets it.
inline PeerLocking& CurrentPeerLocking() {
    static PeerLocking mode = PeerLocking::Default;
    return mode;
}

inline bool PeerExclusive() {
    return CurrentPeerLocking() == PeerLocking::Exclusive;
}

// The peer's benchmark names: "<operation>_SQLite" and "<operation>_SQLiteExcl".
inline const char* PeerSuffix(PeerLocking mode) {
    return mode == PeerLocking::Exclusive ? "_SQLiteExcl" : "_SQLite";
}

// A file of the peer per mode, so that the two modes never share a file (an
// exclusive connection keeps its lock until it closes).
inline std::string PeerFile(const std::string& stem) {
    return stem + (PeerExclusive() ? "_excl.sqlite" : ".sqlite");
}

// Opens a file database of the peer in the current mode.
inline sqlite3* OpenPeerFile(const std::string& path) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    if (PeerExclusive()) Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
    return db;
}

// One connection of the peer per locking mode, each on a file of its own;
// Current() is the slot of the mode that runs now (nullptr until opened).
class PeerConnections {
  public:
    sqlite3*& Current() { return connections_[PeerExclusive() ? 1 : 0]; }
    void CloseAll() {
        for (sqlite3*& connection : connections_) {
            sqlite3_close(connection);
            connection = nullptr;
        }
    }

  private:
    sqlite3* connections_[2] = {nullptr, nullptr};
};

// Registers the peer's benchmark twice, once per locking mode.
inline void RegisterPeerPair(const std::string& operation,
                             const std::function<void(benchmark::State&)>& fn, int iterations) {
    for (PeerLocking mode : {PeerLocking::Default, PeerLocking::Exclusive}) {
        benchmark::RegisterBenchmark((operation + PeerSuffix(mode)).c_str(),
                                     [fn, mode](benchmark::State& state) {
                                         CurrentPeerLocking() = mode;
                                         fn(state);
                                         CurrentPeerLocking() = PeerLocking::Default;
                                     })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations)
            ->UseRealTime();
    }
}

// Registers "<operation>_Ours" and the peer's benchmark in both modes.
inline void RegisterOursAndPeer(const std::string& operation,
                                const std::function<void(benchmark::State&)>& ours,
                                const std::function<void(benchmark::State&)>& peer,
                                int iterations) {
    benchmark::RegisterBenchmark((operation + "_Ours").c_str(), ours)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations)
        ->UseRealTime();
    RegisterPeerPair(operation, peer, iterations);
}

}  // namespace bench_support
