// The bytes of the analytics client's pipe: commands with their NUL, and one
// JSON object per event line whose quoted values cannot break out of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AnalyticsLine.h"

namespace {

std::string Format(const tAnalyticsEvent& event)
{
    const size_t cchLength = AnalyticsFormatEventLine(event, nullptr, 0);
    std::string line(cchLength + 1, '\x7f');
    EXPECT_EQ(AnalyticsFormatEventLine(event, line.data(), line.size()), cchLength);
    EXPECT_EQ(line[cchLength], '\0');
    line.resize(cchLength);
    return line;
}

TEST(AnalyticsLine, CommandsAreTheirTextWithTheTerminatingNul)
{
    const struct
    {
        int32_t lCommand;
        const char* pszText;
    } commands[] = {{1, ".PAUSE\n"}, {2, ".UNPAUSE\n"}, {3, ".OFF 1\n"}, {4, ".EOF\n"}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.lCommand);
        const char* pBytes = nullptr;
        uint32_t cbBytes = 0;
        ASSERT_TRUE(AnalyticsCommandBytes(c.lCommand, &pBytes, &cbBytes));
        EXPECT_EQ(std::string(pBytes, cbBytes), std::string(c.pszText, strlen(c.pszText) + 1));
    }
    for (int32_t lCommand : {0, 5, -1, INT32_MIN}) {
        const char* pBytes = nullptr;
        uint32_t cbBytes = 0;
        EXPECT_FALSE(AnalyticsCommandBytes(lCommand, &pBytes, &cbBytes)) << lCommand;
    }
}

TEST(AnalyticsLine, MembersComeInTheirOrderAndOnlyWhenGiven)
{
    EXPECT_EQ(Format({"", "app", "open", nullptr, nullptr, "0123", nullptr}),
              "{\"evcat\":\"app\",\"evname\":\"open\",\"evgroup\":\"0123\"}\n");
    EXPECT_EQ(
        Format({"\"app\":\"X\",", "device", "arrival", "7A3C", "usb", nullptr, "{\"ext_id\":\"257\"}"}),
        "{\"app\":\"X\",\"evcat\":\"device\",\"evname\":\"arrival\",\"evdata\":\"7A3C\",\"evstatus\":\"usb\","
        "\"evextra\":{\"ext_id\":\"257\"}}\n");
    EXPECT_EQ(Format({"", "c", "n", "d", "s", "g", "5"}),
              "{\"evcat\":\"c\",\"evname\":\"n\",\"evdata\":\"d\",\"evstatus\":\"s\",\"evgroup\":\"g\","
              "\"evextra\":5}\n");
    EXPECT_EQ(Format({"", "", "", "", nullptr, nullptr, nullptr}),
              "{\"evcat\":\"\",\"evname\":\"\",\"evdata\":\"\"}\n");
}

// Text from a device or a caller stays inside its own string: no quote ends
// it early and no line feed starts a new line.
TEST(AnalyticsLine, QuotedValuesAreEscapedAndThePrefixAndExtraAreNot)
{
    const struct
    {
        const char* pszValue;
        const char* pszJson;
    } cases[] = {
        {"a\"b", "a\\\"b"},
        {"x\",\"evname\":\"forged", "x\\\",\\\"evname\\\":\\\"forged"},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines\r", "two\\nlines\\r"},
        {"tab\there", "tab\\there"},
        {"\x01\x1f", "\\u0001\\u001f"},
        {"caf\xc3\xa9 \x7f", "caf\xc3\xa9 \x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszValue);
        const std::string json = std::string("\"") + c.pszJson + "\"";
        EXPECT_EQ(Format({"", c.pszValue, "n", nullptr, nullptr, nullptr, nullptr}),
                  "{\"evcat\":" + json + ",\"evname\":\"n\"}\n");
        std::string all = "{\"evcat\":\"c\"";
        for (const char* pszKey : {"evname", "evdata", "evstatus", "evgroup"})
            all.append(",\"").append(pszKey).append("\":").append(json);
        all += "}\n";
        EXPECT_EQ(Format({"", "c", c.pszValue, c.pszValue, c.pszValue, c.pszValue, nullptr}), all);
    }
    EXPECT_EQ(Format({"\"p\":\"a\\\"b\",", "c", "n", nullptr, nullptr, nullptr, "{\"k\":\"v\\n\"}"}),
              "{\"p\":\"a\\\"b\",\"evcat\":\"c\",\"evname\":\"n\",\"evextra\":{\"k\":\"v\\n\"}}\n");
}

// Like snprintf: the length needed comes back whatever the buffer, and a
// buffer too small holds a terminated piece, never more than its size.
TEST(AnalyticsLine, ABufferTooSmallGetsTheLengthNeededAndStaysBounded)
{
    const tAnalyticsEvent event = {"", "app", "open", nullptr, nullptr, "g\"", nullptr};
    const std::string whole = "{\"evcat\":\"app\",\"evname\":\"open\",\"evgroup\":\"g\\\"\"}\n";
    for (size_t cchBuffer : {size_t{1}, size_t{10}, whole.size()}) {
        SCOPED_TRACE(cchBuffer);
        std::string buffer(cchBuffer + 4, '#');
        EXPECT_EQ(AnalyticsFormatEventLine(event, buffer.data(), cchBuffer), whole.size());
        EXPECT_EQ(buffer.substr(0, cchBuffer - 1), whole.substr(0, cchBuffer - 1));
        EXPECT_EQ(buffer[cchBuffer - 1], '\0');
        EXPECT_EQ(buffer.substr(cchBuffer), "####");
    }
    EXPECT_EQ(AnalyticsFormatEventLine(event, nullptr, 0), whole.size());
}

} // namespace
