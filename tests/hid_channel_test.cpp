// Tests of HidChannel against a fake platform: matching the board, the report bytes, closing.
#include "hid_channel.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One HID interface as the fake platform presents it.
struct FakeInterface {
  std::string path;
  uint16_t vendor_id = BOARD_VENDOR_ID;
  uint16_t product_id = BOARD_PRODUCT_ID;
  uint16_t report_length = 9;
  bool can_query = true;
  bool has_attributes = true;
  bool can_write = true;
};

// What an open handle refers to.
struct OpenHandle {
  std::string path;
  bool for_write;
};

// The platform's calls over a list of interfaces; it checks that every handle it gives out is
// closed at most once and that the enumeration calls come in order.
class FakeHidPlatform : public HidPlatform {
 public:
  std::vector<FakeInterface> interfaces;
  bool writes_fail = false;
  std::map<HidHandle, OpenHandle> open;
  std::vector<std::string> queried;           // paths opened with open_query, in order
  std::vector<std::vector<uint8_t>> written;  // reports that reached the platform

  void begin_enumeration() override {
    EXPECT_FALSE(enumerating_);
    enumerating_ = true;
  }
  bool interface_path(size_t index, std::string* path) override {
    EXPECT_TRUE(enumerating_);
    if (index >= interfaces.size()) return false;
    *path = interfaces[index].path;
    return true;
  }
  void end_enumeration() override {
    EXPECT_TRUE(enumerating_);
    enumerating_ = false;
  }
  HidHandle open_query(const std::string& path) override {
    queried.push_back(path);
    return find(path)->can_query ? give(path, false) : NO_HID_HANDLE;
  }
  bool attributes(HidHandle handle, uint16_t* vendor_id, uint16_t* product_id) override {
    const FakeInterface* i = find(open.at(handle).path);
    if (!i->has_attributes) return false;
    *vendor_id = i->vendor_id;
    *product_id = i->product_id;
    return true;
  }
  uint16_t output_report_length(HidHandle handle) override {
    return find(open.at(handle).path)->report_length;
  }
  HidHandle open_write(const std::string& path) override {
    return find(path)->can_write ? give(path, true) : NO_HID_HANDLE;
  }
  bool write(HidHandle handle, const uint8_t* report, size_t length) override {
    EXPECT_TRUE(open.at(handle).for_write);
    if (writes_fail) return false;
    written.emplace_back(report, report + length);
    return true;
  }
  void close(HidHandle handle) override {
    EXPECT_EQ(open.erase(handle), 1u) << "handle " << handle << " closed but not open";
  }

  // The paths of the query (or write) handles still open.
  std::vector<std::string> open_paths(bool for_write) const {
    std::vector<std::string> paths;
    for (const auto& entry : open)
      if (entry.second.for_write == for_write) paths.push_back(entry.second.path);
    return paths;
  }

 private:
  const FakeInterface* find(const std::string& path) const {
    for (const FakeInterface& i : interfaces)
      if (i.path == path) return &i;
    throw std::logic_error("no interface " + path);
  }
  HidHandle give(const std::string& path, bool for_write) {
    open[next_handle_] = {path, for_write};
    return next_handle_++;
  }

  bool enumerating_ = false;
  HidHandle next_handle_ = 100;
};

FakeInterface board(const std::string& path, uint16_t vendor_id = BOARD_VENDOR_ID,
                    uint16_t product_id = BOARD_PRODUCT_ID) {
  FakeInterface i;
  i.path = path;
  i.vendor_id = vendor_id;
  i.product_id = product_id;
  return i;
}

// A board interface that fails one of the platform's calls.
FakeInterface failing(const std::string& path, bool FakeInterface::*call) {
  FakeInterface i = board(path);
  i.*call = false;
  return i;
}

// The channel under test; every handle the fake gave out must be closed by the end.
class HidChannelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    channel.close_hid_handles();
    EXPECT_TRUE(platform.open.empty());
  }

  FakeHidPlatform platform;
  HidChannel channel{platform};
};

}  // namespace

TEST_F(HidChannelTest, CommandIsSentAsOneWholeReport) {
  const struct {
    uint16_t report_length;
    std::vector<uint8_t> written;
  } cases[] = {
      {9, {0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {2, {0x00, 0x12}},
      {65,
       [] {
         std::vector<uint8_t> report(65, 0);
         report[1] = 0x12;
         return report;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report_length);
    FakeHidPlatform fake;
    fake.interfaces = {board("board")};
    fake.interfaces[0].report_length = c.report_length;
    HidChannel hid(fake);
    hid.output_report[0] = 0x55;  // byte 0 is the report id: whatever is there, 0 is sent

    ASSERT_TRUE(hid.find_hid_device());
    hid.set_command(0x12);
    hid.write_hid_report();
    EXPECT_EQ(fake.written, std::vector<std::vector<uint8_t>>{c.written});
    EXPECT_TRUE(hid.hid_found);
    hid.close_hid_handles();
    EXPECT_TRUE(fake.open.empty());
  }
}

TEST_F(HidChannelTest, OpensOnlyTheFirstBoard) {
  const struct {
    const char* name;
    std::vector<FakeInterface> interfaces;
    std::vector<std::string> queried;
    const char* opened;  // the path left open for writing, or null
  } cases[] = {
      {"nothing present", {}, {}, nullptr},
      {"two boards", {board("a"), board("b")}, {"a"}, "a"},
      {"board vendor, other product",
       {board("a", BOARD_VENDOR_ID, 0x2018), board("b")},
       {"a", "b"},
       "b"},
      {"other vendor, board product", {board("a", 0x2705, BOARD_PRODUCT_ID)}, {"a"}, nullptr},
      {"cannot be opened", {failing("a", &FakeInterface::can_query), board("b")}, {"a", "b"}, "b"},
      {"attributes unreadable",
       {failing("a", &FakeInterface::has_attributes), board("b")},
       {"a", "b"},
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHidPlatform fake;
    fake.interfaces = c.interfaces;
    HidChannel hid(fake);

    EXPECT_EQ(hid.find_hid_device(), c.opened != nullptr);
    EXPECT_EQ(hid.hid_found, c.opened != nullptr);
    EXPECT_EQ(fake.queried, c.queried);
    const std::vector<std::string> open =
        c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{};
    EXPECT_EQ(fake.open_paths(false), open);
    EXPECT_EQ(fake.open_paths(true), open);

    hid.close_hid_handles();
    EXPECT_TRUE(fake.open.empty());
    EXPECT_EQ(hid.query_handle, NO_HID_HANDLE);
    EXPECT_EQ(hid.write_handle, NO_HID_HANDLE);
  }
}

TEST_F(HidChannelTest, FailedWriteClosesTheChannelUntilTheNextFind) {
  platform.interfaces = {board("board")};
  ASSERT_TRUE(channel.find_hid_device());

  platform.writes_fail = true;  // the board was unplugged
  channel.set_command(0x12);
  channel.write_hid_report();
  EXPECT_FALSE(channel.hid_found);
  EXPECT_EQ(channel.query_handle, NO_HID_HANDLE);
  EXPECT_EQ(channel.write_handle, NO_HID_HANDLE);
  EXPECT_TRUE(platform.open.empty());

  platform.interfaces.clear();
  EXPECT_FALSE(channel.find_hid_device());
  EXPECT_TRUE(platform.open.empty());

  platform.interfaces = {board("board")};  // plugged in again
  platform.writes_fail = false;
  ASSERT_TRUE(channel.find_hid_device());
  channel.write_hid_report();
  EXPECT_EQ(platform.written.size(), 1u);
  // A find while the board is open replaces the handles instead of leaking them.
  ASSERT_TRUE(channel.find_hid_device());
  EXPECT_EQ(platform.open.size(), 2u);
}

TEST_F(HidChannelTest, BoardThatCannotBeOpenedForWritingFailsEveryReport) {
  platform.interfaces = {failing("board", &FakeInterface::can_write)};
  ASSERT_TRUE(channel.find_hid_device());
  EXPECT_EQ(channel.write_handle, NO_HID_HANDLE);

  channel.set_command(0x12);
  channel.write_hid_report();
  EXPECT_TRUE(platform.written.empty());
  EXPECT_FALSE(channel.hid_found);
  EXPECT_TRUE(platform.open.empty());
}
