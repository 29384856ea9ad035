/*
 * Sends request models through the REST client and checks both the raw text of the request and the
 * response object that comes back. A test builds a model, sets the answer with answerWith() where
 * it matters, calls a sender and then looks at lastRequest() and response. The session's headers
 * and authorization are shared state that the client adds when it sends, so a change to the
 * session shows in the next request of the same test. Failures come back as an error value, which
 * test::takeError() turns into a message to compare.
 */
#include "rest/fixture.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/multipart.h"

namespace {

using testing::AllOf;
using testing::Contains;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

struct Senders : test::RestFixture {
    /// Sends a model without JSON and then with it, and checks both requests.
    template <class Model>
    void checkJsonSender(Sender<Model> sender, const std::string& method, const std::string& typeWithoutJson) {
        SCOPED_TRACE(method);
        auto model = make<Model>();
        ASSERT_EQ(send(sender, model), 0);
        // A request that ends with the blank line after its headers has no body.
        EXPECT_THAT(lastRequest(), AllOf(StartsWith(method + " /path "), EndsWith("\r\n\r\n")));
        EXPECT_EQ(sentContentType(), typeWithoutJson);

        // The spaces are there to show that the body is written anew from the document: it goes
        // out as {"a":1}.
        COJson json(R"({ "a": 1 })");
        model.updateJson(&json);
        ASSERT_EQ(send(sender, model), 0);
        EXPECT_THAT(lastRequest(), AllOf(StartsWith(method + " /path "), EndsWith("\r\n\r\n{\"a\":1}")));
        EXPECT_EQ(sentContentType(), "application/json");
    }

    // Returns the media type without its parameters, or an empty string if there is no such
    // header. The 16 is the length of the searched text, line break included, and the value ends
    // at a semicolon or carriage return, so "multipart/form-data; boundary=x" gives
    // "multipart/form-data".
    std::string sentContentType() {
        const std::string request = lastRequest();
        const size_t start = request.find("\r\nContent-Type: ");
        if (start == std::string::npos) return "";
        return request.substr(start + 16, request.find_first_of(";\r", start + 16) - start - 16);
    }

    // Matches one whole multipart field. The blank line right after the name rules out further
    // part headers, and the "--" that opens the next boundary pins the end of the value, so "e"
    // does not match a field that holds "ef".
    static auto hasField(const std::string& name, const std::string& value) {
        return HasSubstr("name=\"" + name + "\"\r\n\r\n" + value + "\r\n--");
    }

    test::TempDirectory folder;
};

TEST_F(Senders, GetSendsTheSessionsHeadersFirstAndParsesTheAnswer) {
    auto request = make<CMRestGetRequest>();
    session.addHeaderParam("X-Session", "s");
    request.addHeaderParams({{"X-Own", "1"}, {"X-Own", "2"}});
    answerWith(200, R"({"id":7})");
    ASSERT_EQ(send(&ICSRestAction::sendGetRequest, request), 0);
    EXPECT_THAT(lastRequest(), Not(HasSubstr("Authorization")));
    EXPECT_EQ(response->getJson()->obtainInt("id", 0), 7);
    EXPECT_THAT(response->getHeaderParams(), Contains(testing::Pair("Content-Length", "8")));

    session.setAuthorizationHeaderValue("Bearer t");
    answerWith(200, "plain");
    ASSERT_EQ(send(&ICSRestAction::sendGetRequest, request), 0);
    // The match spans four adjacent header lines, so it fixes their order as well: authorization,
    // session, then the request's own. Both values of the repeated name are sent.
    EXPECT_THAT(lastRequest(), HasSubstr("Authorization: Bearer t\r\nX-Session: s\r\nX-Own: 1\r\nX-Own: 2\r\n"));
    EXPECT_EQ(response->getBufferString(), "plain");
    // A body that is not JSON is no error: the send returns 0, the text stays in the buffer and
    // there is just no document.
    EXPECT_EQ(response->getJson(), nullptr);
}

TEST_F(Senders, AnAnswerIsADocumentOnlyByItsWholeLength) {
    using namespace std::string_literals;
    auto request = make<CMRestGetRequest>();
    // The s suffix keeps the bytes after the zero, where a plain literal would end. A parser that
    // stopped at the zero, or after the first value, would accept {"approved":true} and miss what
    // follows.
    for (const std::string& body : {"{\"approved\":true}\0{\"approved\":false}"s, "{\"approved\":true} {}"s}) {
        answerWith(200, body);
        ASSERT_EQ(send(&ICSRestAction::sendGetRequest, request), 0);
        EXPECT_EQ(response->getJson(), nullptr);
        EXPECT_EQ(response->getBufferString(), body);
    }
}

TEST_F(Senders, QueryIsEncodedAndJoinsTheOneInTheUrl) {
    // Each pair holds the given path and the start of the target that must be sent. A fragment is
    // dropped before the query is joined, so the question mark in "/p#top?" does not count as the
    // start of a query.
    const std::pair<std::string, std::string> cases[] = {
        {"/p", "/p?"}, {"/p?x=1", "/p?x=1&"}, {"/p#top?", "/p?"}, {"/p?x=1#top", "/p?x=1&"}};
    for (const auto& [given, sent] : cases) {
        auto request = make<CMRestGetRequest>(given);
        request.addQueryParams({{"a b", "c/d&"}, {"e", ""}});
        ASSERT_EQ(send(&ICSRestAction::sendGetRequest, request), 0);
        // A space becomes a plus sign, other reserved characters become lower-case hex escapes,
        // and an empty value keeps its equals sign.
        EXPECT_THAT(lastRequest(), StartsWith("GET " + sent + "a+b=c%2fd%26&e= HTTP"));
    }
}

TEST_F(Senders, StatusOutsideTheTwoHundredsIsAnErrorBesideTheAnswer) {
    auto request = make<CMRestGetRequest>();
    // 299 and 300 are the two sides of the border. For 404 the message is "404:rest200601182101",
    // yet the status and the parsed body are still delivered.
    for (const int status : {200, 299, 300, 404, 500}) {
        answerWith(status, "[1]");
        const STError error = test::takeError(send(&ICSRestAction::sendGetRequest, request));
        EXPECT_EQ(error.message, status < 300 ? "" : std::to_string(status) + ":rest200601182101");
        EXPECT_EQ(response->getStatusCode(), status);
        EXPECT_EQ(response->getJson()->obtainJsonString(), "[1]");
    }
}

TEST_F(Senders, EachVerbSendsItsJson) {
    // Without a body, PUT and PATCH still name the form type, while DELETE and both POST senders
    // send no content type at all.
    const std::string form = "application/x-www-form-urlencoded";
    checkJsonSender(&ICSRestAction::sendPutRequest, "PUT", form);
    checkJsonSender(&ICSRestAction::sendPatchRequest, "PATCH", form);
    checkJsonSender(&ICSRestAction::sendDeleteRequest, "DELETE", "");
    checkJsonSender(&ICSRestAction::sendPostRequest, "POST", "");
    checkJsonSender(&ICSRestAction::sendPostStreamRequest, "POST", "");
}

TEST_F(Senders, PostSendsFieldsOrAFormWhichOutweighsJson) {
    auto fields = make<CMRestPostRequest>();
    // Field parameters make a multipart body, where the value goes out as it is. Form parameters,
    // further down, make a URL-encoded body, where "a b&c" becomes "a+b%26c".
    fields.addFieldParam("note", "a b&c");
    ASSERT_EQ(send(&ICSRestAction::sendPostRequest, fields), 0);
    EXPECT_EQ(sentContentType(), "multipart/form-data");
    EXPECT_THAT(lastRequest(), hasField("note", "a b&c"));

    auto form = make<CMRestPostRequest>();
    form.addFormParams({{"note", "a b&c"}, {"n", "2"}});
    ASSERT_EQ(send(&ICSRestAction::sendPostRequest, form), 0);
    EXPECT_EQ(sentContentType(), "application/x-www-form-urlencoded");
    EXPECT_THAT(lastRequest(), EndsWith("\r\n\r\nnote=a+b%26c&n=2"));

    const test::LogCapture log;
    COJson json("{}");
    // With both a form and a document set, the form is sent unchanged and the send still succeeds;
    // only the log tells of the conflict.
    form.updateJson(&json);
    ASSERT_EQ(send(&ICSRestAction::sendPostRequest, form), 0);
    EXPECT_THAT(lastRequest(), EndsWith("\r\n\r\nnote=a+b%26c&n=2"));
    EXPECT_THAT(log.messages(), Contains(StartsWith("qzAssert")));
}

TEST_F(Senders, UploadsSendTheFileAndTheirFields) {
    // The line break inside the data shows that the file's bytes are sent unaltered.
    test::writeFile(folder / "data", "line\r\nbytes");
    const auto hasFile = HasSubstr(
        "name=\"file\"; filename=\"rest_file\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nline\r\nbytes\r\n--");
    auto post = make<CMRestPostUploadRequest>();
    post.setUploadFromFilePath(folder / "data");
    post.addFieldParam("extra", "e");
    post.addFormParam("unsent", "u");
    ASSERT_EQ(send(&ICSRestAction::sendPostUploadRequest, post), 0);
    // The mode field is sent even when it was never set, with an empty value, whereas the JSON
    // fields are left out when the request has no such document. Form parameters are not part of
    // an upload.
    EXPECT_THAT(lastRequest(), AllOf(StartsWith("POST "), hasFile, hasField("extra", "e"), hasField("mode", ""),
                                     Not(HasSubstr("unsent")), Not(HasSubstr("_json"))));
    EXPECT_EQ(test::readFileParts(lastRequest()), "file\trest_file\n--\nfile\trest_file\n");

    auto put = make<CMRestPutUploadRequest>();
    COJson fileJson("[1]");
    COJson paramsJson("[2]");
    put.setUploadFromFilePath(folder / "data");
    put.setMode("replace");
    put.updateFileJson(&fileJson);
    put.updateParamsJson(&paramsJson);
    ASSERT_EQ(send(&ICSRestAction::sendPutUploadRequest, put), 0);
    EXPECT_THAT(lastRequest(), AllOf(StartsWith("PUT "), hasFile, hasField("file_json", "[1]"),
                                     hasField("mode", "replace"), hasField("params_json", "[2]")));
}

TEST_F(Senders, ABodyTooDeepToWriteIsAnErrorAndNothingIsSent) {
    // Goes down one level per round by adding a child under "a", ending ten levels past the limit,
    // and puts a number at the bottom.
    const auto deepen = [](ICOJsonValue* json) {
        ICOJsonValue* level = json;
        for (size_t depth = 0; depth < QZ::Json::kMaxDepth + 10; ++depth) level = level->addKeyValue("a");
        level->writeInt(1);
    };
    COJson shallow("{}");
    auto post = make<CMRestPostRequest>();
    post.updateJson(&shallow);
    deepen(post.getJson());
    // The document counts as valid in spite of its depth, so the error has to come from writing
    // it.
    ASSERT_TRUE(post.getJson()->getIsValidJson());
    EXPECT_THAT(test::takeError(send(&ICSRestAction::sendPostRequest, post)).message, HasSubstr("too deep"));
    ASSERT_NE(response, nullptr);

    auto put = make<CMRestPutUploadRequest>();
    test::writeFile(folder / "data", "bytes");
    put.setUploadFromFilePath(folder / "data");
    // The first request deepened its own copy, so this document is still an empty object.
    put.updateFileJson(&shallow);
    deepen(put.getFileJson());
    EXPECT_THAT(test::takeError(send(&ICSRestAction::sendPutUploadRequest, put)).message, HasSubstr("too deep"));
    // Covers both sends: the body must be written in full before a connection is opened.
    EXPECT_EQ(connectionCount(), 0U);
}

TEST_F(Senders, ADownloadReplacesItsFileOnlyWithASuccessfulAnswer) {
    test::writeFile(folder / "file", "former");
    // Status, body and the file content expected afterwards. The order matters because the rounds
    // share one file: it keeps "former" through two failures, takes "{}" from the 200 and keeps
    // that through the last 404.
    const std::tuple<int, std::string, std::string> cases[] = {
        {404, "{}", "former"}, {500, "<p>", "former"}, {200, "{}", "{}"}, {404, "{}", "{}"}};
    auto request = make<CMRestGetDownloadRequest>();
    request.setDownloadToFilePath(folder / "file");
    // A download ignores this setting, as the check for "event-stream" at the end of the loop
    // shows.
    request.setResponseProtocol(CMRestResponseProtocol::ServerSentEvents);
    for (const auto& [status, body, content] : cases) {
        answerWith(status, body);
        CMRestGetDownloadResponse* received = nullptr;
        EXPECT_EQ(test::takeError(client->sendGetDownloadRequest(&request, &received)).message,
                  status == 200 ? "" : std::to_string(status) + ":rest200601182101");
        // A response arrives for failed statuses too, so it has to be owned in every round.
        const auto download = test::own(received);
        EXPECT_EQ(download->getStatusCode(), status);
        EXPECT_EQ(download->getDownloadToFilePath(), folder / "file");
        EXPECT_FALSE(download->getHeaderParams().empty());
        EXPECT_EQ(test::readFile(folder / "file"), content);
        EXPECT_THAT(lastRequest(), Not(HasSubstr("event-stream")));
    }
}

TEST_F(Senders, GeneralRequestAddsNoAuthorizationAndAcceptsAnyStatus) {
    session.setAuthorizationHeaderValue("Bearer t");
    auto request = make<CMRestRequest>();
    request.setHTTPMethod("REPORT");
    request.setContentType("text/plain");
    request.setHTTPBody("text");
    answerWith(500, "broken");

    CMRestResponse* received = nullptr;
    // Unlike the senders for single verbs, this one returns 0 for a 500 and leaves judging the
    // status to the caller.
    ASSERT_EQ(client->sendRequest(&request, &received), 0);
    const auto answer = test::own(received);
    EXPECT_EQ(answer->getStatusCode(), 500);
    EXPECT_EQ(answer->getBufferString(), "broken");
    EXPECT_THAT(lastRequest(), AllOf(StartsWith("REPORT "), EndsWith("\r\n\r\ntext"), Not(HasSubstr("Bearer"))));

    request.setRequestType(static_cast<ICMRestRequest::RequestType>(3));
    EXPECT_EQ(test::takeError(client->sendRequest(&request, &received)).message, "Unknown REST request type: 3");
    // A refused request leaves the output pointer untouched. It still points to the first answer,
    // which `answer` owns, so it must not be owned a second time.
    EXPECT_EQ(received, answer.get());
}

}  // namespace
