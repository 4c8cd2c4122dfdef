/*
 * Builds a board with a known number of evenly spaced file requests and keeps a pristine copy on
 * disk. RequestBoard makes only the in-memory description; the BoardCopies constructor writes it
 * once and records the outcome in ok_. Refresh clones that copy, so it relies on a successful
 * construction.
 */
#include "request_board.h"

#include <cstdio>
#include <string>
#include <vector>

#include "boardkit/create_board.h"
#include "boardkit/generated_board.h"
#include "host/message_header.h"
#include "isam/engine.h"

namespace bf::bench {
namespace {

constexpr std::size_t kUsers = 100;
constexpr std::size_t kFiles = 100;

}  // namespace

boardkit::BoardDescription RequestBoard(const RequestBoardShape& shape) {
  boardkit::BoardDescription board = boardkit::GeneratedBoard({shape.messages, kUsers, kFiles});
  std::vector<boardkit::MessageDescription>& messages = board.messageBases[0].messages;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    boardkit::MessageDescription& m = messages[i];
    if (m.to == "FILE REQUEST") m.to = "ALL";
    const std::size_t step = messages.size() / shape.requests;
    // With 1000 messages and 200 requests, step is 5 and indices 2, 7, up to 997 are chosen. The
    // second test drops surplus slots when the division leaves a remainder.
    if (i % step != step / 2 || i / step >= shape.requests) continue;
    const std::size_t k = i / step;
    m.to = "FILE REQUEST";
    m.from = board.users[k % kUsers].name;
    // 7 shares no factor with 100, so 100 consecutive requests name 100 different files.
    m.subject = board.files[(k * 7) % kFiles].name;
    if (!board.files[(k * 7) % kFiles].password.empty()) m.subject += " " + board.files[(k * 7) % kFiles].password;
    m.flags = host::kMessagePosted | host::kMessagePrivate;
  }
  return board;
}

BoardCopies::BoardCopies(const boardkit::BoardDescription& board) {
  std::filesystem::create_directories(Pristine());
  DrivePlatform platform(Pristine(), DrivePlatform::ClockKind::kFake);
  isam::Engine engine(platform.Services());
  const boardkit::BoardCreation created = boardkit::CreateBoard(engine, board, "C:\\");
  if (!created.ok) std::fprintf(stderr, "cannot create the board: %s\n", created.error.c_str());
  ok_ = created.ok;
}

void BoardCopies::Refresh() const {
  // Comes first because the copy has no overwrite option and fails on files that already exist.
  std::filesystem::remove_all(Work());
  std::filesystem::copy(Pristine(), Work(), std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(Start());
}

}  // namespace bf::bench
