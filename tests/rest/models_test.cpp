/*
 * Checks what updating, copying and moving do to the documents, buffers and headers that REST
 * models hold, with no request sent. A source object is copied or moved and both sides are read
 * back, so a document they shared would show up as a change on the wrong side.
 */
#include <gtest/gtest.h>

#include <qz/qz.h>

namespace {

TEST(RestRequest, OwnsItsDocumentsAndCopiesThemWithItself) {
    CMRestPostUploadRequest source;
    COJson json;
    json.writeInt("a", 1);
    source.updateParamsJson(&json);
    source.updateFileJson(&json);
    json.writeInt("a", 2);
    // The argument is the very document the request holds, so an update that freed the old one
    // before reading the new one would break here.
    source.updateJson(source.getJson());

    CMRestPostUploadRequest copy;
    copy = source;
    copy.getJson()->writeInt("a", 3);
    copy.getFileJson()->writeInt("b", 4);
    EXPECT_EQ(source.getJson()->obtainJsonString(), R"({"a":1})");
    EXPECT_EQ(source.getFileJson()->obtainJsonString(), R"({"a":1})");
    EXPECT_EQ(copy.getFileJson()->obtainJsonString(), R"({"a":1,"b":4})");
}

TEST(RestRequest, GainsNoBodyByBeingCopied) {
    const CMRestPutUploadRequest source;
    const CMRestPutUploadRequest copy = source;
    EXPECT_FALSE(copy.getJson()->getIsValidJson());
    EXPECT_EQ(copy.getFileJson(), nullptr);
}

TEST(RestResponse, IsCopiedDeeplyAndMovedWithoutItsHeaders) {
    CMRestResourceResponse source;
    source.setStatusCode(201);
    source.getHeaderParams() = {{"A", "1"}};
    source.getBuffer()->append("[1]", 3);
    source.getBuffer()->setEncoding(65001);
    source.setJson(new COJson("[1]"));

    CMRestResourceResponse copy;
    copy = source;
    CMRestResourceResponse moved;
    moved.moveFromResponse(source);

    for (CMRestResourceResponse* response : {&copy, &moved}) {
        EXPECT_EQ(response->getStatusCode(), 201);
        EXPECT_EQ(response->getBufferString(), "[1]");
        EXPECT_EQ(response->getBuffer()->getEncoding(), 65001);
        EXPECT_EQ(response->getJson()->obtainJsonString(), "[1]");
    }
    // The source still has its headers after the move, which carried over the status, the buffer
    // and the document but not the header list.
    EXPECT_EQ(copy.getHeaderParams(), source.getHeaderParams());
    EXPECT_TRUE(moved.getHeaderParams().empty());
    EXPECT_EQ(source.getBufferString(), "");
    EXPECT_EQ(source.getJson(), nullptr);
}

}  // namespace
