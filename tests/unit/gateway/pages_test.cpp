// The status page and the greeting on plain request records, without sockets.
#include <gtest/gtest.h>

#include "core/product.h"
#include "gateway/hello.h"
#include "gateway/origin.h"
#include "gateway/pages.h"
#include "session_clock.h"

using namespace gateway;

namespace {

TEST_F(Guard, GreetingReportsAnExpiredCodeAsNotAuthenticated) {
    auto hello = handleHello(config(), {"35.0.2", true, true});
    Request req = apiRequest("/v1/hello", kCode);
    EXPECT_NE(core::encodeJson(hello(req, Body::object()).value).find("\"authenticated\":true"), std::string::npos);
    now += kSessionValidity;
    auto expired = handleHello(config(), {"35.0.2", true, true});
    EXPECT_EQ(core::encodeJson(expired(req, Body::object()).value),
              R"({"app":"korvane-pro-connector","authenticated":false,"sessionRequired":true,"version":")" + core::connectorVersion + "\"}");
}

TEST(ProductPage, OriginIsSchemeAndHostOnly) {
    EXPECT_EQ(originOf("https://quelm.example/korvane-pro/?tryb=tv"), "https://quelm.example");
    EXPECT_EQ(originOf("https://quelm.example:8443/x"), "https://quelm.example");
    EXPECT_EQ(productPageOrigin(), originOf(core::productPageUrl));
}

} // namespace
