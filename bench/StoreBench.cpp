// SPDX-License-Identifier: LGPL-2.1-or-later
// Benchmark of the store's own work per retrieve, without WebKit and on one
// thread: look the site up, build the reply, hand the use time on, on a
// store of 1,000 rows, alone and while another connection imports 20,000
// rows, and, for comparison, with the use time written at once. The message
// handler makes the lookup on the writer's thread (a read-only store on the
// window's thread); the UI thread's own time per retrieve, through the
// handler and a real web process, is pwm_bench's. Prints the first (cold)
// retrieve and the 50th and 99th percentiles in microseconds.
//
//   pwm_store_bench [retrieves per run]
#include "host/CredentialStore.h"
#include "host/CsvTransfer.h"
#include "host/MessageHandler.h"
#include "host/StoreWriter.h"
#include "shared/GRefPtr.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace riscos::Vesk::host;
using riscos::SecureString;

namespace {

constexpr int kSites = 200;
constexpr int kUsersPerSite = 5;
constexpr int kImportRows = 20000;

std::string site(int i)
{
    return "https://site" + std::to_string(i) + ".example";
}

void removeTree(const std::string& path)
{
    riscos::GUniquePtr<GDir> dir(g_dir_open(path.c_str(), 0, nullptr));
    if (dir) {
        while (const char* name = g_dir_read_name(dir.get()))
            g_unlink((path + "/" + name).c_str());
    }
    g_rmdir(path.c_str());
}

enum class Path { Writer, UiThreadWrite };

// One retrieve as the handler makes it; returns its time in microseconds.
double retrieve(CredentialStore& store, int k, Path path)
{
    const std::string key = site(k % kSites);
    const auto start = std::chrono::steady_clock::now();
    std::optional<Credential> found;
    Status s = store.findMostRecent(key, found);
    if (s && found) {
        GVariant* reply
            = g_variant_ref_sink(newRetrieveReply(key, found->info.username, found->password));
        g_variant_unref(reply);
        if (path == Path::Writer)
            store.writer().markUsed(key, found->info.username, g_get_real_time());
        else
            s = store.markUsed(key, found->info.username);
    }
    const auto end = std::chrono::steady_clock::now();
    if (!s || !found) {
        std::fprintf(stderr, "retrieve failed: %s\n", s.message.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(end - start).count();
}

void report(const char* what, std::vector<double> times)
{
    const double cold = times.front();
    std::vector<double> warm(times.begin() + 1, times.end());
    std::sort(warm.begin(), warm.end());
    auto at = [&](double q) { return warm[static_cast<std::size_t>(q * (warm.size() - 1))]; };
    std::printf("%-44s cold %9.1f us   p50 %8.1f us   p99 %9.1f us   max %9.1f us\n", what, cold,
        at(0.50), at(0.99), warm.back());
}

// The rows an import brings, as a CSV file.
std::string importFile(int round)
{
    std::string csv = "url,username,password\n";
    for (int i = 0; i < kImportRows; ++i)
        csv += "https://import" + std::to_string(i % 500) + ".example,r" + std::to_string(round)
            + "u" + std::to_string(i) + ",imported-password-" + std::to_string(i) + "\n";
    return csv;
}

std::vector<double> run(const std::string& folder, Path path, bool withImport, int count)
{
    // A fresh connection for each run, so the first retrieve is cold.
    CredentialStore store(folder);
    Status s = store.open();
    if (!s) {
        std::fprintf(stderr, "cannot open the store: %s\n", s.message.c_str());
        std::exit(1);
    }
    std::atomic<bool> stop { false };
    std::atomic<int> imports { 0 };
    std::thread importer;
    if (withImport) {
        importer = std::thread([&] {
            CredentialStore other(folder);
            if (!other.open())
                return;
            for (int round = 0; !stop; ++round) {
                const std::string csv = importFile(round);
                ImportReport r;
                importCsv(other, csv.data(), csv.size(), r);
                ++imports;
            }
        });
        // Let the import get going first.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::vector<double> times;
    for (int k = 0; k < count; ++k) {
        times.push_back(retrieve(store, k * 7 + 3, path));
        // A page load or so between retrieves, not a tight loop.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    stop = true;
    if (importer.joinable())
        importer.join();
    store.writer().flush(60000);
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    riscos::GUniquePtr<char> made(g_dir_make_tmp("pwm-store-bench-XXXXXX", nullptr));
    if (!made)
        return 1;
    const std::string folder = std::string(made.get()) + "/store";
    {
        CredentialStore store(folder);
        if (!store.open())
            return 1;
        std::vector<NewCredential> rows;
        for (int i = 0; i < kSites; ++i) {
            for (int u = 0; u < kUsersPerSite; ++u) {
                NewCredential row;
                row.site = site(i);
                row.username = "user" + std::to_string(u);
                row.password = SecureString("a-password-of-some-length");
                rows.push_back(std::move(row));
            }
        }
        if (!store.saveAll(rows))
            return 1;
    }
    std::printf("The store's work per retrieve, one thread, %d retrieves per run, %d rows, import of %d rows\n",
        count, kSites * kUsersPerSite, kImportRows);
    report("use time handed to the writer, idle", run(folder, Path::Writer, false, count));
    report("use time handed to the writer, import", run(folder, Path::Writer, true, count));
    report(
        "use time written at once, idle", run(folder, Path::UiThreadWrite, false, count));
    report(
        "use time written at once, import", run(folder, Path::UiThreadWrite, true, count));
    const std::string top = made.get();
    removeTree(folder);
    g_rmdir(top.c_str());
    return 0;
}
