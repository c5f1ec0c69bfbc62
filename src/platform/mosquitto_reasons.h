#pragma once

#include "core/mqtt/mqtt_client.h"

#include <QString>
#include <QStringList>

// Why an attempt or a session with a broker ended, in English, naming the broker as HOST:PORT. Built from
// libmosquitto's result codes, errno and its error log lines; never includes a secret.
namespace MosquittoReasons {

QString brokerAddress(const MqttConnectOptions &options);

// An attempt that ended before the broker accepted the session (`result` a MOSQ_ERR_* code).
QString connectFailure(const MqttConnectOptions &options, int result, int error,
                       const QStringList &logErrors);
// A CONNACK that refused the session.
QString refusal(const MqttConnectOptions &options, int connackCode);
// Whether trying again can help after connectFailure(result) or refusal(connackCode).
MqttClient::Failure connectFailureKind(int result);
MqttClient::Failure refusalKind(int connackCode);
// A session the broker had accepted that ended without close().
QString connectionLost(const MqttConnectOptions &options, int result, int error,
                       const QStringList &logErrors);

} // namespace MosquittoReasons
