#pragma once

#include <string>
#include <vector>

namespace yelto::test {

// One secret in a text: the text as a user or a model would write it, and a piece of it that
// must never be kept or sent in the clear.
struct SecretForm {
    std::string why;
    std::string text;
    std::string secret;
};

// The secret forms every keeper and sender of texts must treat alike: the secret scanner finds
// each, the prompt gate blocks it, memory refuses it, the cache and the ledger keep it masked
// and agent_check blocks it on its way out.
inline const std::vector<SecretForm>& secretForms() {
    static const std::vector<SecretForm> forms = {
        {"GitHub token", "push with ghp_1234567890abcdefghijklmnopqrstuvwxyzAB", "ghp_1234567890abcdef"},
        {"GitHub token split by dashes", "token ghp_12345678-90abcdef-ghijklmn-opqrstuv-wxyzAB ok",
         "90abcdef-ghijklmn"},
        {"OpenAI project key", "use sk-proj-Ab3dEf6hIj9lMn2pQr5tUv8xYz1aBc4d for the test",
         "Ab3dEf6hIj9lMn2pQr5t"},
        {"Anthropic key", "key sk-ant-api03-Zx8Yw7Vu6Ts5Rq4Po3Nm2Lk1Ji0", "Zx8Yw7Vu6Ts5Rq4Po3Nm"},
        {"Stripe live key", "billing sk_live_51H8Qw2eRt5yUi8oP0aSdFgHj", "51H8Qw2eRt5yUi8oP0aS"},
        {"Stripe restricted key", "rk_live_51H8Qw2eRt5yUi8oP0aSdFgHj in the env", "51H8Qw2eRt5yUi8oP0aS"},
        {"AWS access key id", "id AKIAQ3EGRT5JX7PLMW2D", "AKIAQ3EGRT5JX7PLMW2D"},
        // AWS's own documented example value: the name alone marks it.
        {"AWS secret key assignment", "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
         "wJalrXUtnFEMI/K7MDENG"},
        {"AWS secret key in lower case mid-line",
         "set aws_secret_access_key = Xk9Lm2Qp7Rs4Tu1Vw8Yz3Ab6Cd0Ef5Gh2Ij9Kl4M and go",
         "Xk9Lm2Qp7Rs4Tu1Vw8Yz"},
        {"password in prose", "The staging password is hunter2hunter2", "hunter2hunter2"},
        {"password assignment", "db password=Tr0ub4dor&3x", "Tr0ub4dor&3x"},
        {"password after a colon", "password: c0rrectH0rse", "c0rrectH0rse"},
        {"credentials in a URL", "postgres://admin:S3cretPassw0rd@db.internal:5432/prod", "S3cretPassw0rd"},
        // base64 of "sk-proj-Ab3dEf6hIj9lMn2pQr5tUv8xYz1aBc4d"
        {"base64 of a project key", "config c2stcHJvai1BYjNkRWY2aElqOWxNbjJwUXI1dFV2OHhZejFhQmM0ZA== end",
         "c2stcHJvai1BYjNkRWY2aElq"},
        // URL-safe base64 of {"key":"ghp_…"}, without padding
        {"URL-safe base64 of a JSON token",
         "blob eyJrZXkiOiJnaHBfMTIzNDU2Nzg5MGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6QUIifQ",
         "eyJrZXkiOiJnaHBfMTIzNDU2"},
        {"URL password with an empty user", "cache at redis://:R3disPw0rd77@cache.internal:6379/0", "R3disPw0rd77"},
        {"URL password of a short user in quotes", "url = 'amqp://u:Qx7pLm2w@[::1]:5672/'", "Qx7pLm2w"},
        {"password named after is and a colon", "my db password is: Hunter2Secret!", "Hunter2Secret"},
        {"password named without a sign", "login with password Hunter2Secret! please", "Hunter2Secret"},
        {"password of a named thing", "The password for the staging db is 9vKq#2mXr.", "9vKq#2mXr"},
        {"password named in Korean", "비밀번호 Hunter2Secret! 로 들어가", "Hunter2Secret"},
        {"password named in Korean with a particle", "암호는 Qw3rty!9입니다", "Qw3rty!9"},
        {"Slack webhook URL",
         "post to https://hooks.slack.com/services/T0123ABCD/B0456EFGH/abcdefghijklmnopqrstuvwx",
         "abcdefghijklmnopqrstuvwx"},
        // base64 of "deploy:Hunter2Secret!"
        {"Basic authorization header", "curl -H 'Authorization: Basic ZGVwbG95Okh1bnRlcjJTZWNyZXQh' https://api.example",
         "ZGVwbG95Okh1bnRl"},
        {"Bearer authorization header", "Authorization: Bearer 7f3kQ9zLm2VwX8pR4tYb1nC6", "7f3kQ9zLm2VwX8pR4tYb"},
        {"Azure storage account key",
         "DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=Zk9vYmFyYmF6cXV4cXV1eGNvcmdl+3R/Wq==;"
         "EndpointSuffix=core.windows.net",
         "Zk9vYmFyYmF6cXV4cXV1"},
        {"Azure shared access key",
         "Endpoint=sb://ns.servicebus.windows.net/;SharedAccessKeyName=Root;SharedAccessKey=pQ3rS7tU1vW5xY9zA2bC4dE6fG8h=",
         "pQ3rS7tU1vW5xY9zA2bC"},
        {"SendGrid key", "SENDGRID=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",
         "ngeVfQFYQlKU0ufo8x5d1A"},
        {"private key block",
         "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----",
         "b3BlbnNzaC1rZXktdjEAAAAA"},
        {"private key cut before its end",
         "here:\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSj",
         "MIIEvQIBADANBgkqhkiG9w0BAQEF"},
    };
    return forms;
}

// Texts near those forms that hold no secret.
inline const std::vector<std::string>& secretNearMisses() {
    static const std::vector<std::string> texts = {
        "We decided to use pnpm for the workspace.",
        "password is required",
        "the password was wrong twice",
        "password = os.environ[\"PW\"]",
        // base64 of plain prose
        "aGVsbG8gd29ybGQsIHRoaXMgaXMgbm90aGluZyBzZWNyZXQgYXQgYWxs",
        "commit 3f786850e387550fdab836ed7e6dc881de23001b",
        "ghp_ is the prefix of GitHub tokens",
        "sk-short",
        "Enter your password below.",
        "a password manager keeps the password field filled",
        "비밀번호 변경은 설정에서 합니다",
        "암호화 알고리즘은 설정에서 고릅니다",
        "redis://cache.internal:6379/0 and postgres://user@db/prod",
        "connect with postgres://user:${PGPASSWORD}@db/prod",
        // base64 of "user-without-colon"
        "Authorization: Basic dXNlci13aXRob3V0LWNvbG9u",
        "Authorization: Bearer <token>",
        "SG.header is a CSS class",
        "see https://hooks.slack.com/services for the docs",
    };
    return texts;
}

}  // namespace yelto::test
