#pragma once

#include "core/output/json_value.h"

#include <QList>

class BmsDetail;
class BmsOverview;
class BmsParameters;
struct ParamCategory;

// JSON forms of the decoded records. Keys are the record field names, in the records' own order.
JsonObject overviewToJson(const BmsOverview &overview);
JsonObject detailToJson(const BmsDetail &detail);

// The register values of one parameter read, in index order.
JsonArray registersToJson(const BmsParameters &parameters);
// Every parameter of one read: index, name, category, display text and unit, in index order. Names and
// texts come from S::current().
JsonArray parameterListToJson(const BmsParameters &parameters);

JsonArray catalogueToJson(const QList<ParamCategory> &categories);
