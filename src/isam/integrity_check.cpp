/*
 * Checks an open data set's files against its descriptors and gathers findings instead of stopping
 * at the first. CheckIntegrity runs one Checker over the DataFile and then over the keys in
 * ascending order. For a key, the tree is walked in key order, then the free-page chain, and last
 * come the pages neither walk reached. The steps share use_, whose marks reveal pages reached
 * twice, loops and overlaps, so their order matters. A failed read becomes a finding and the error
 * state is reset, so that later reads can go on.
 */
#include "isam/integrity_check.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "isam/btree_page.h"
#include "isam/data_set.h"
#include "isam/dos_file.h"
#include "isam/engine.h"
#include "isam/file_header.h"
#include "isam/page_cache.h"

namespace bf::isam {

namespace {

// What a page or chain slot is known to be so far.
enum class Use : std::uint8_t { kUnseen, kTree, kFree };

// Works on one file or key at a time: key_ is 0 for the DataFile and is set before anything is
// reported, since Report stamps it on each finding. CheckKey(1) has to come before the other keys,
// because it measures the IndexFile for all of them.
class Checker {
 public:
  Checker(Engine& engine, DataSet& ds, IntegrityReport& report) : engine_(engine), ds_(ds), report_(report) {}

  void CheckDataFile();
  void CheckKey(int k);

 private:
  void Report(FindingKind kind, std::int32_t page, std::string text, Severity severity = Severity::kError) {
    report_.findings.push_back({severity, kind, key_, page, std::move(text)});
  }
  // A read failed: the finding, and the error state made ready for the next read.
  void Unreadable(std::int32_t page, const std::string& what) {
    Report(FindingKind::kUnreadable, page, what + " cannot be read (code " + std::to_string(engine_.error.code) + ")");
    ResetEngineError(engine_.error);
  }

  std::optional<std::int32_t> FileSize(const EngineFile& f, const std::string& what);
  void CheckIndexFileSize();
  void WalkTree(std::int32_t n, int depth, bool isRoot);
  void CheckItemOrder(const BTreePage& page, int i, std::int32_t n);
  void WalkFreeChain(std::int32_t head, std::int32_t count, std::int32_t highWater, bool pages);
  std::optional<std::int32_t> ReadLink(std::int32_t n, bool pages);
  bool MarkFree(std::int32_t n, bool pages, const std::string& what);
  void ReportLostPages();

  Engine& engine_;
  DataSet& ds_;
  IntegrityReport& report_;
  int key_ = 0;

  // State of the key being checked.
  std::vector<Use> use_;  // per page number, up to the last page the file holds
  // The record numbers met on the free-record chain, kept only to notice a loop; its size follows
  // the chain's length, not the number of records.
  std::unordered_set<std::int32_t> freeRecords_;
  std::int32_t lastGroup_ = 0;  // the last page group the IndexFile holds whole
  std::int64_t items_ = 0;
  int leafDepth_ = 0;  // 0: no leaf seen yet
  bool havePrevious_ = false;
  KeyString previousKey_;
  RecordRef previousRef_ = 0;
  std::vector<PageImage> levels_;  // one page copy per level of the walk
};

std::optional<std::int32_t> Checker::FileSize(const EngineFile& f, const std::string& what) {
  const std::optional<std::int32_t> size = DosFileSize(engine_, f);
  if (!size) Unreadable(0, "the size of the " + what);
  return size;
}

void Checker::CheckDataFile() {
  key_ = 0;
  const KeyDescriptor& d = ds_.Key(0);
  if (const auto size = FileSize(ds_.dataFile, "DataFile")) {
    // One slot more than the high-water mark, for the header in slot 0: 10 records of 100 bytes
    // need 1100 bytes. A longer DataFile is no finding.
    const std::int64_t needed = (static_cast<std::int64_t>(d.highWater) + 1) * d.unitSize;
    if (*size < needed) {
      Report(FindingKind::kFileSize, 0,
             "DataFile holds " + std::to_string(*size) + " bytes, its " + std::to_string(d.highWater) +
                 " record slots need " + std::to_string(needed));
    }
  }
  freeRecords_.clear();
  WalkFreeChain(d.freeHead, d.freeCount, d.highWater, false);
}

void Checker::CheckIndexFileSize() {
  // Stands when the size cannot be read: the file is then taken to hold all its groups, and
  // missing pages show up as failed reads.
  lastGroup_ = ds_.highestPage;
  const auto size = FileSize(ds_.indexFile, "IndexFile");
  if (!size) return;
  // Group 0 holds the headers, hence the - 1. With groups of 3236 bytes, a file of 10000 holds 3
  // whole ones, so the last is group 2. A file shorter than one group gives -1.
  lastGroup_ = static_cast<std::int32_t>(std::min<std::int64_t>(*size / ds_.groupSize - 1, ds_.highestPage));
  const std::int64_t needed = (static_cast<std::int64_t>(ds_.highestPage) + 1) * ds_.groupSize;
  if (*size < needed) {
    Report(FindingKind::kFileSize, 0,
           "IndexFile holds " + std::to_string(*size) + " bytes, its " + std::to_string(ds_.highestPage + 1) +
               " page groups need " + std::to_string(needed));
  } else if (*size > needed) {
    Report(FindingKind::kFileSize, 0,
           "IndexFile holds " + std::to_string(*size) + " bytes, more than its page groups (" + std::to_string(needed) +
               ")",
           Severity::kWarning);
  }
}

void Checker::CheckKey(int k) {
  key_ = k;
  const KeyDescriptor& d = ds_.Key(k);
  // The keys share one IndexFile, so its size is checked once; lastGroup_ then serves the later
  // keys too.
  if (k == 1) CheckIndexFileSize();
  items_ = 0;
  leafDepth_ = 0;
  havePrevious_ = false;
  if (d.highWater < 0 || d.highWater > ds_.highestPage) {
    Report(FindingKind::kPageRange, 0,
           "high-water mark " + std::to_string(d.highWater) + " outside 0.." + std::to_string(ds_.highestPage));
    return;
  }
  // Pages beyond the end of the file are reported, never tracked.
  use_.assign(static_cast<std::size_t>(std::clamp(d.highWater, 0, std::max(lastGroup_, 0))) + 1, Use::kUnseen);
  // Given its full size before the walk, because WalkTree keeps references into it across its
  // recursion and growing it would invalidate them.
  levels_.resize(KeyCursor::kLevels);
  if (d.root != 0) WalkTree(d.root, 1, true);
  // Items below a page that was refused or could not be read are not counted, so such a finding
  // can bring this one with it.
  if (items_ != d.entryCount) {
    Report(FindingKind::kItemCount, 0,
           "tree holds " + std::to_string(items_) + " items, header says " + std::to_string(d.entryCount));
  }
  // Must follow the tree walk, whose kTree marks are how MarkFree recognises a page that is in
  // both places; ReportLostPages needs the marks of both walks.
  WalkFreeChain(d.freeHead, d.freeCount, d.highWater, true);
  ReportLostPages();
}

void Checker::WalkTree(std::int32_t n, int depth, bool isRoot) {
  const KeyDescriptor& d = ds_.Key(key_);
  if (n < 1 || n > d.highWater) {
    Report(FindingKind::kPageRange, n, "page outside 1.." + std::to_string(d.highWater));
    return;
  }
  if (static_cast<std::size_t>(n) >= use_.size()) {
    Report(FindingKind::kPageRange, n, "page beyond the end of the IndexFile");
    return;
  }
  Use& use = use_[static_cast<std::size_t>(n)];
  // Since a page is marked before its children are visited, a child number that leads back to an
  // ancestor ends here instead of recursing on.
  if (use != Use::kUnseen) {
    Report(FindingKind::kPageTwice, n, "page reached more than once");
    return;
  }
  // Also keeps depth - 1 inside levels_, which has one entry per permitted level.
  if (depth > KeyCursor::kLevels) {
    Report(FindingKind::kTooDeep, n, "page at level " + std::to_string(depth) + ", deeper than 8");
    return;
  }
  // Marked before the read, so a page that is unreadable or damaged is not reported as lost as
  // well. Its descendants are not visited, though, and can turn up later as lost pages.
  use = Use::kTree;
  // Each level has its own copy, so this page's items and child numbers stay intact while the
  // pages below it are read.
  PageImage& image = levels_[static_cast<std::size_t>(depth - 1)];
  if (!PeekPage(engine_, ds_, n, key_, image)) {
    Unreadable(n, "page");
    return;
  }
  const BTreePage page(image, kNoSlot);
  // The item count, keys and child numbers are used only after this finds no damage.
  const PageDamage damage = ValidatePage(page, d.keyLength, d.highWater);
  if (damage != PageDamage::kNone) {
    Report(FindingKind::kDamagedPage, n, PageDamageText(damage));
    return;
  }
  const int count = page.Count();
  // The root is exempt from the minimum.
  if (!isRoot && count < kMinItems) {
    Report(FindingKind::kUnderfilled, n, "holds " + std::to_string(count) + " items, fewer than 31",
           Severity::kWarning);
  }
  if (page.IsLeaf()) {
    // The first leaf met, the leftmost one reached, sets the level the others are measured
    // against.
    if (leafDepth_ == 0) leafDepth_ = depth;
    if (depth != leafDepth_) {
      Report(FindingKind::kLeafDepth, n,
             "leaf at level " + std::to_string(depth) + ", others at " + std::to_string(leafDepth_));
    }
  }
  for (int i = 1; i <= count; ++i) {
    // Child i - 1 holds what sorts before item i. A page of 2 items is visited as child 0, item 1,
    // child 1, item 2, and child 2 after the loop.
    if (!page.IsLeaf()) WalkTree(page.ChildAt(i - 1), depth + 1, false);
    CheckItemOrder(page, i, n);
  }
  if (!page.IsLeaf()) WalkTree(page.ChildAt(count), depth + 1, false);
  items_ += count;
}

void Checker::CheckItemOrder(const BTreePage& page, int i, std::int32_t n) {
  const bool duplicates = ds_.Key(key_).duplicates;
  const KeyString key = KeyString::From(page.Key(i));
  const RecordRef ref = page.Ref(i);
  // The previous item may come from another page, so order is also checked across page boundaries.
  // An equal result is a finding too: each item must sort strictly after the one before.
  if (havePrevious_ && CompareKeys(previousKey_.View(), key.View(), previousRef_, ref, duplicates) >= 0) {
    Report(FindingKind::kKeyOrder, n,
           "item " + std::to_string(i) + " (RecordRef " + std::to_string(ref) + ") does not sort after RecordRef " +
               std::to_string(previousRef_));
  }
  // Moved on even after a finding, so one misplaced item does not condemn its successors: for 5,
  // 9, 6, 7 only the 6 is reported.
  havePrevious_ = true;
  previousKey_ = key;
  previousRef_ = ref;
}

std::optional<std::int32_t> Checker::ReadLink(std::int32_t n, bool pages) {
  const std::optional<std::int32_t> position = pages ? PagePosition(ds_, key_, n) : RecordPosition(ds_, n);
  std::array<std::uint8_t, 4> link{};
  if (!position || !DosReadAt(engine_, pages ? ds_.indexFile : ds_.dataFile, *position, link)) {
    Unreadable(n, "free-chain link");
    return std::nullopt;
  }
  return LoadI32(link, 0);
}

// Records that n is on the free chain; false when the chain has been
// there before (a loop) or n lies beyond the file.
bool Checker::MarkFree(std::int32_t n, bool pages, const std::string& what) {
  if (!pages) {
    // insert reports false in second when the number is already in the set, which means the chain
    // has come round.
    if (freeRecords_.insert(n).second) return true;
    Report(FindingKind::kFreeChain, n, what + " loops back to " + std::to_string(n));
    return false;
  }
  if (static_cast<std::size_t>(n) >= use_.size()) {
    Report(FindingKind::kFreeChain, n, what + " reaches a page beyond the end of the IndexFile");
    return false;
  }
  Use& use = use_[static_cast<std::size_t>(n)];
  if (use == Use::kFree) {
    Report(FindingKind::kFreeChain, n, what + " loops back to " + std::to_string(n));
    return false;
  }
  // Reported, but the chain is followed further; changing the mark to kFree lets a second visit be
  // recognised as a loop.
  if (use == Use::kTree) Report(FindingKind::kFreeOverlap, n, "page is in the tree and on the free chain");
  use = Use::kFree;
  return true;
}

void Checker::WalkFreeChain(std::int32_t head, std::int32_t count, std::int32_t highWater, bool pages) {
  const std::string what = pages ? "free-page chain" : "free-record chain";
  std::int32_t length = 0;
  // This ends even on a damaged chain: each number must lie in 1..highWater and MarkFree refuses a
  // repeat, so at most highWater slots are followed.
  for (std::int32_t n = head; n != kNoFreeSlot;) {
    if (n < 1 || n > highWater) {
      Report(FindingKind::kFreeChain, n,
             what + " reaches " + std::to_string(n) + ", outside 1.." + std::to_string(highWater));
      return;
    }
    // The early returns skip the count comparison below, since length then covers only the part
    // that was walked.
    if (!MarkFree(n, pages, what)) return;
    ++length;
    const std::optional<std::int32_t> link = ReadLink(n, pages);
    if (!link) return;
    n = *link;
  }
  if (length != count) {
    Report(FindingKind::kFreeChain, 0,
           what + " holds " + std::to_string(length) + " slots, header says " + std::to_string(count));
  }
}

void Checker::ReportLostPages() {
  // Starts at 1 because entry 0 is the header group. Pages beyond the end of the file have no
  // entry and are not listed here.
  for (std::size_t n = 1; n < use_.size(); ++n) {
    if (use_[n] == Use::kUnseen) {
      Report(FindingKind::kLostPage, static_cast<std::int32_t>(n), "page neither in the tree nor free",
             Severity::kWarning);
    }
  }
}

}  // namespace

bool IntegrityReport::Sound() const {
  // Warnings leave a report sound, and so does having no findings at all.
  return std::none_of(findings.begin(), findings.end(),
                      [](const Finding& f) { return f.severity == Severity::kError; });
}

std::size_t IntegrityReport::Count(FindingKind kind) const {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(), [kind](const Finding& f) { return f.kind == kind; }));
}

std::string IntegrityReport::Text() const {
  std::string text;
  for (const Finding& f : findings) {
    text += f.key == 0 ? "DataFile" : "key " + std::to_string(f.key);
    // Page 0 means the finding concerns the file or key as a whole. A full line reads "key 2 page
    // 7: warning: page neither in the tree nor free".
    if (f.page != 0) text += " page " + std::to_string(f.page);
    text += f.severity == Severity::kWarning ? ": warning: " : ": ";
    text += f.text;
    text += '\n';
  }
  return text;
}

IntegrityReport CheckIntegrity(Engine& engine, DataSet& ds) {
  ResetEngineError(engine.error);
  IntegrityReport report;
  Checker checker(engine, ds, report);
  checker.CheckDataFile();
  for (int k = 1; k <= ds.keyCount; ++k) checker.CheckKey(k);
  // Errors met by the check are told in the report only; the caller gets the error state back
  // reset, whatever was found.
  ResetEngineError(engine.error);
  return report;
}

}  // namespace bf::isam
