#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

struct LiveContext;

// Why nothing can be scanned for or linked now (the adapter is off or missing); empty when it can.
QString adapterProblem(const LiveContext &context);

// Opens the link to `id` through the application's link holder (BleNotifier's connect by identifier),
// once the adapter is known to be on. Gives an empty text on success, else why there is no link.
QFuture<QString> openLink(LiveContext &context, QString id);

// Why a frame handed to the link now would not go out (the link drops frames silently when it is
// down); empty when it would.
QString linkProblem(LiveContext &context);

// On a link whose notifications were refused and that has not carried an answer (or was dropped for
// want of one): the failure to report in place of a command's own, since the board is not answering.
// Empty on any other link.
QString unansweredLinkProblem(LiveContext &context);
// `failure`, unless the board is not answering on such a link: then that.
QString failureOnLink(LiveContext &context, const QString &failure);

// On a link whose notifications were refused, waits until the board has answered (empty) or the link
// gives up on it (why). On any other link it gives empty at once: frames written there count as sent.
QFuture<QString> awaitBoardAnswer(LiveContext &context);

// Sends one frame through the link holder, and only over a link that is up. Gives an empty text once
// the frame has been written, else why it was not (or not entirely).
QFuture<QString> sendOverLink(LiveContext &context, QByteArray frame);
