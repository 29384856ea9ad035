/*
 * Tests the variant, the buffer classes and the scope guard, mostly where an object is copied,
 * moved or given parts of itself. The buffer tests follow length, encoding, reserve and the malloc
 * flag through such steps, since a block may pass between classes that allocate differently.
 * Misuse is checked through the captured log: it is reported there, and the call returns something
 * empty.
 */
#include <cmath>
#include <cstring>

#include <gmock/gmock.h>

#include <qz/core/cm_variant.h>
#include <qz/core/co_buffer.h>
#include <qz/core/co_defer.h>

#include "support/log_capture.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(Variant, ComparesKindThenValue) {
    // Signed and unsigned 32-bit values count as one kind and compare by their bits, so -1 equals
    // 4294967295. A 64-bit 1 is of another kind than a 32-bit 1.
    EXPECT_EQ(CMVariant(-1), CMVariant(4294967295U));
    EXPECT_NE(CMVariant(1), CMVariant(int64_t{1}));
    EXPECT_NE(CMVariant(NAN), CMVariant(NAN));
    EXPECT_EQ(CMVariant(0.0), CMVariant(-0.0));
    EXPECT_EQ(CMVariant(CMVariantMap{{"a", 1}, {"b", "x"}}), CMVariant(CMVariantMap{{"b", "x"}, {"a", 1}}));
    EXPECT_NE(CMVariant(CMVariantMap{{"a", 1}}), CMVariant(CMVariantMap{{"A", 1}}));
}

TEST(Variant, CopiesDeeplyAndAcceptsItsOwnElements) {
    const CMVariant original(CMVariantList{CMVariantMap{{"key", CMVariantList{"a long text that needs the heap"}}}});
    CMVariant value = original;
    value.listRef()[0].mapRef()["other"] = 2;
    // The entry added to the copy two levels down must not show in the original.
    EXPECT_EQ(original.listRef()[0].mapRef().size(), 1U);

    // The source lies inside the value being replaced, so it must be secured before the old
    // content is destroyed. The three assignments peel off a layer each: list to map, map to inner
    // list, list to string.
    value = value.listRef()[0];
    value.setListValue(value.mapRef()["key"].listRef());
    value = std::move(value.listRef()[0]);
    EXPECT_EQ(value.stringValue(), "a long text that needs the heap");
}

/// Lists and maps by turns, `depth` levels deep, built in linear time; the innermost holds `leaf`.
CMVariant nested(int depth, int leaf) {
    CMVariant root{CMVariantList{}};
    CMVariant* level = &root;
    for (int i = 0; i < depth; ++i) {
        if (i % 2 == 0) {
            // The pointer stays valid because each container gets just this one element and is not
            // grown again.
            level = &level->listRef().emplace_back(CMVariantMap{});
        } else {
            level = &level->mapRef().emplace("key", CMVariantList{}).first->second;
        }
    }
    *level = leaf;
    return root;
}

TEST(Variant, CopiesComparesAndDestroysAnyDepthOnASmallStack) {
    // With a call per level, a million levels would overflow a usual 8 MB stack, so copying,
    // comparing and destroying have to work without such recursion.
    constexpr int kDepth = 1'000'000;
    const CMVariant original = nested(kDepth, 1);
    const CMVariant copy = original;
    EXPECT_TRUE(copy == original);
    // Unequal only at the bottom, and destroyed there and then.
    EXPECT_FALSE(copy == nested(kDepth, 2));
}

TEST(Variant, AGetterOfAnotherKindAssertsAndReturnsNothing) {
    const test::LogCapture log;
    CMVariant value(-1);
    EXPECT_EQ(value.uintValue(), 4294967295U);
    // A 32-bit value is not widened: the getter asserts and returns 0. Reading it as unsigned
    // above is within its kind and logs nothing.
    EXPECT_EQ(value.int64Value(), 0);
    EXPECT_TRUE(value.listRef().empty());
    EXPECT_THAT(log.messages(), ElementsAre(HasSubstr("int64Value"), HasSubstr("listRef")));
}

TEST(Buffer, OnlyAQuickBuffersCopyKeepsTheEncoding) {
    const COBuffer plain("ab\0cd", 5, 65001);
    EXPECT_EQ(plain.toCString(), "ab");
    EXPECT_EQ(COBuffer(plain).toString(), std::string("ab\0cd", 5));
    // The encoding takes part in the comparison, and a plain buffer's copy does not take it over.
    EXPECT_NE(COBuffer(plain), plain);

    const COQuickBinaryBuffer quick("ab", 2, 936);
    EXPECT_EQ(COQuickBinaryBuffer(quick), quick);
}

TEST(Buffer, AppendsItsOwnBytes) {
    COBuffer plain("ab", 2);
    COBinaryBuffer binary;
    // strdup allocates with malloc, as this call requires, and the buffer then owns the block.
    binary.moveFromMallocData(strdup("ab"), 2);
    COQuickBinaryBuffer quick("ab", 2);
    for (COBuffer* buffer : std::initializer_list<COBuffer*>{&plain, &binary, &quick}) {
        // The source is the buffer's own block, which may move as it grows. Doubling 2 bytes
        // twelve times gives 8192.
        for (int i = 0; i < 12; ++i) buffer->append(buffer->getData(), buffer->getLength());
        EXPECT_EQ(buffer->getLength(), 8192U);
        EXPECT_TRUE(buffer->view().ends_with("abab"));
    }
}

TEST(Buffer, NeverCopiesALengthThatOverflows) {
    COBuffer plain("ab", 2);
    // 2 + SIZE_MAX wraps to 1, which would allocate one byte and copy far beyond it. The plain
    // buffer throws and keeps its content.
    EXPECT_THROW(plain.append("x", SIZE_MAX), std::bad_alloc);
    EXPECT_EQ(plain.view(), "ab");

    COQuickBinaryBuffer quick("ab", 2);
    quick.append("x", SIZE_MAX);
    // A quick buffer does not throw here but ends up empty, so its data must be checked after
    // appending.
    EXPECT_EQ(quick.getData(), nullptr);
    EXPECT_EQ(quick.getReservedLength(), 0U);
}

TEST(Buffer, AQuickBufferGrowsOnlyBeyondItsReserve) {
    const std::string bytes(200, 'x');
    COQuickBinaryBuffer buffer(bytes.data(), 4);
    // Reserves 4 + 100 = 104 bytes. The next 10 fit, making a length of 14; 200 more need 214, and
    // the block grows to exactly that.
    buffer.reserveMore(100);
    buffer.append(bytes.data(), 10);
    EXPECT_EQ(buffer.getReservedLength(), 104U);
    buffer.append(bytes.data(), 200);
    EXPECT_EQ(buffer.getReservedLength(), 214U);
}

TEST(Buffer, BlocksMoveBetweenAllocators) {
    COBuffer plain("a", 1, 65001);
    COQuickBinaryBuffer quick;
    quick.moveFromBuffer(plain);
    quick.append("b", 1);
    EXPECT_TRUE(quick.getIsMallocData());
    plain.moveFromBuffer(quick);
    plain.append("c", 1);
    EXPECT_EQ(plain, COBuffer("abc", 3, 65001));
    // The buffer that gave its block away equals a new one but keeps its malloc flag.
    EXPECT_EQ(quick, COBuffer());
    EXPECT_TRUE(quick.getIsMallocData());
}

TEST(Buffer, AQuickBufferKeepsAMallocBlockOnEveryRoadIn) {
    COQuickBinaryBuffer quick;
    // Assigning through base references must still leave a malloc block, because reserveMore and
    // append go on to resize it.
    COBuffer& asBuffer = quick;
    COBinaryBuffer& asBinary = quick;
    asBuffer = COBuffer("ab", 2, 936);
    EXPECT_TRUE(quick.getIsMallocData());
    quick.reserveMore(100);
    EXPECT_EQ(quick, COBuffer("ab", 2, 936));
    asBinary = COBinaryBuffer("cd", 2);
    EXPECT_TRUE(quick.getIsMallocData());
    quick.reserveMore(100);
    quick.append("e", 1);
    EXPECT_EQ(quick, COBuffer("cde", 3));
    asBuffer = COBuffer();
    EXPECT_EQ(quick, COBuffer());
    EXPECT_TRUE(quick.getIsMallocData());
}

TEST(Variant, LongLongIsA64BitKind) {
    // On 64-bit Linux int64_t is long, so long long is a separate type and has to be mapped to the
    // same kind.
    EXPECT_EQ(CMVariant(5LL), CMVariant(int64_t{5}));
    EXPECT_EQ(CMVariant(5ULL), CMVariant(uint64_t{5}));
    EXPECT_EQ(CMVariant(-1LL).uint64Value(), UINT64_MAX);
    CMVariant value;
    value = 7LL;
    EXPECT_EQ(value.getValueType(), QZ::CMVariantNS::ValueType::Int64);
    value.setInt64Value(8LL);
    value.setUInt64Value(9ULL);
    EXPECT_EQ(value.int64Value(), 9);
}

TEST(Buffer, AReversedRangeAssertsAndIsEmpty) {
    const test::LogCapture log;
    const char* text = "abc";
    // The end lies before the start; taken as an unsigned length, -2 would become a huge number.
    EXPECT_EQ(CORangedBuffer(text + 2, text).getLength(), 0U);
    EXPECT_THAT(log.messages(), ElementsAre(HasSubstr("qzAssert")));
}

TEST(Defer, RunsOnceForEachCopyAndLogsAMissingFunction) {
    const test::LogCapture log;
    std::string steps;
    {
        // The first function runs at once, the second on exec or at the end of the scope.
        CODefer guard([&] { steps += "open "; }, [&] { steps += "close "; });
        // Copying does not run "open" again, and the copy still runs its own "close" after the
        // original has run.
        const CODefer copy = guard;
        guard.exec();
        // The second exec does nothing, and neither does the guard's destructor.
        guard.exec();
        steps += "work ";
        // Two missing functions give a single log line.
        const CODefer empty(nullptr, nullptr);
    }
    EXPECT_EQ(steps, "open close work close ");
    EXPECT_THAT(log.messages(), ElementsAre("defer:missing func"));
}

}  // namespace
