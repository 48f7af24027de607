// Products for devices: the paged synchronisation ("SPROD") and the search
// ("BPROD"), both with the optional filter of products in stock.
#include "mobile/frame.h"
#include "mobile/master_data.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Doubles single quotes in every token value placed inside a quoted literal; warehouse_list and
// stock_expression are joined unquoted, as given.
std::string Q(std::string_view text) { return QuoteDoubled(text); }

// The stock less the accepted pre-sales that the ERP's figures do not hold
// yet, for the join of one warehouse.
std::string PreSalesOfOneWarehouse(std::string_view warehouse) {
  // Only the end of a subquery: the caller opens "(S-COALESCE((SELECT SUM(PDADETA.CAPRCO1)", and
  // this text closes the subquery, the COALESCE and that opening bracket, ready for the caller's "
  // > 0". Only lines with VALIDO='S' for that warehouse are subtracted.
  return " FROM PDADETA WITH (NOLOCK)  WHERE PDADETA.KOPR=MAEPR.KOPR  AND "
         "PDADETA.BOSULIDO='" +
         Q(warehouse) + "'  AND PDADETA.VALIDO='S'),0)) ";
}

// The common tail T of the count and the page.
std::string ProductSyncTail(const ProductSyncInput& in) {
  std::string join;
  std::string condition;
  // Without the stock filter neither join nor condition is added, so every product that passes the
  // common filters is listed.
  if (in.stock_filter) {
    if (in.one_warehouse) {
      // With one warehouse the stock test sits in the INNER JOIN to MAEST for that branch and
      // warehouse, so a product with no MAEST row there, or with no stock left after pre-sales, is
      // dropped.
      join =
          " INNER JOIN MAEST WITH (NOLOCK) ON MAEST.KOPR=MAEPR.KOPR and "
          "MAEST.KOSU='" +
          Q(in.branch) + "' and MAEST.KOBO='" + Q(in.warehouse) + "' and  (" +
          in.stock_expression + "-COALESCE((SELECT SUM(PDADETA.CAPRCO1) " +
          PreSalesOfOneWarehouse(in.warehouse) + " > 0 ";
    } else {
      // With several warehouses, the stock of every warehouse in the list is summed and the
      // pre-sales over the same list are subtracted, as a WHERE condition, so each product gives
      // at most one row.
      condition = "AND (SELECT COALESCE(SUM (" + in.stock_expression +
                  " ),0) FROM MAEST WITH (NOLOCK) WHERE MAEST.KOPR = "
                  "MAEPR.KOPR AND MAEST.KOBO in " +
                  in.warehouse_list +
                  ") - (SELECT COALESCE(SUM(PDADETA.CAPRCO1),0) FROM PDADETA "
                  "WITH (NOLOCK) WHERE PDADETA.KOPR=MAEPR.KOPR AND "
                  "PDADETA.BOSULIDO in " +
                  in.warehouse_list + " AND PDADETA.VALIDO='S') > 0 ";
    }
  }
  std::string seller;
  if (in.assignments) {
    seller =
        " AND EXISTS ( SELECT * FROM TABFUPR WITH (NOLOCK) WHERE "
        "TABFUPR.KOFU='" +
        Q(in.seller) + "' AND TABFUPR.KOPR=MAEPR.KOPR ) ";
  }
  // The main price list is left-joined, so a product without a price there still appears with null
  // prices. Rows start after last_code, and products blocked as V, T or X or with ATPR 'OCU' are
  // left out. The seller and stock conditions come last.
  return " LEFT JOIN TABPRE WITH (NOLOCK) ON TABPRE.KOPR = MAEPR.KOPR and "
         "TABPRE.KOLT='" +
         Q(in.main_list) +
         "'  LEFT JOIN MAEPROBS WITH (NOLOCK) ON MAEPROBS.KOPR=MAEPR.KOPR " +
         join + " WHERE MAEPR.KOPR>'" + Q(in.last_code) +
         "'  AND NOT COALESCE(MAEPR.BLOQUEAPR,'') IN ('V','T','X')  AND "
         "COALESCE(MAEPR.ATPR,'') <> 'OCU' " +
         seller + condition;
}

// S of the stock filter, and whether it reads one warehouse, for the seller
// and warehouse of a request.
struct StockFilter {
  std::string expression;
  bool one_warehouse = true;
};
StockFilter StockFilterFor(MobileRequest& request, std::string_view seller,
                           std::string_view warehouse) {
  // Takes the first expression ENTREGASTOCK gives for the seller over MAEST; UsaUnaBodega, from
  // the request's warehouses and the token's warehouse, decides which form the filter takes.
  return {ENTREGASTOCK(request.ctx, seller, "MAEST")[0],
          UsaUnaBodega(request.bodegas, warehouse)};
}

}  // namespace

std::string ProductSyncCountSql(const ProductSyncInput& in) {
  // Shares ProductSyncTail with the page query, so the count covers the same rows the pages
  // deliver.
  return " SELECT COUNT(*) AS CUANTOS FROM MAEPR WITH (NOLOCK)  INNER JOIN "
         "MAEPREM WITH (NOLOCK) ON MAEPREM.KOPR=MAEPR.KOPR AND "
         "MAEPREM.EMPRESA='" +
         Q(in.empresa) + "' " + ProductSyncTail(in);
}

std::string ProductSyncPageSql(const ProductSyncInput& in) {
  // Ordered by KOPR because the next page starts after the last KOPR the device sends as token 5.
  return " SELECT TOP " + in.top +
         " MAEPR.KOPR,MAEPR.NOKOPR,MAEPR.UD01PR,MAEPR.UD02PR,MAEPR.FMPR,"
         "MAEPR.PFPR,MAEPR.POIVPR,TABPRE.PP01UD as PRECIO1,TABPRE.PP02UD as "
         "PRECIO2,LTRIM(RTRIM(MAEPROBS.MENSAJE01)) AS MENSAJE  FROM MAEPR "
         "WITH (NOLOCK)  INNER JOIN MAEPREM WITH (NOLOCK) ON "
         "MAEPREM.KOPR=MAEPR.KOPR AND MAEPREM.EMPRESA='" +
         Q(in.empresa) + "' " + ProductSyncTail(in) +
         " ORDER BY MAEPR.KOPR ASC ";
}

std::string ProductSearchSql(const ProductSearchInput& in) {
  std::string columns;
  std::string join;
  if (in.stock_filter) {
    // Both stock forms join MAEST, which is what makes KOSU and KOBO available as columns.
    columns = " ,MAEST.KOSU, MAEST.KOBO ";
    if (in.one_warehouse) {
      join =
          " INNER JOIN MAEST WITH (NOLOCK) ON MAEST.KOPR=MAEPR.KOPR and "
          "MAEST.KOSU='" +
          Q(in.branch) + "' and MAEST.KOBO='" + Q(in.warehouse) + "' and (" +
          in.stock_expression + "-coalesce((SELECT SUM(PDADETA.CAPRCO1) " +
          PreSalesOfOneWarehouse(in.warehouse) + " > 0 ";
    } else {
      // With several warehouses the join keeps one row for each MAEST row in the list that passes
      // the test, so a product stocked in two listed warehouses comes back twice. Each row's stock
      // is set against the pre-sales of the whole list.
      join =
          " INNER JOIN MAEST WITH (NOLOCK) ON MAEST.KOPR=MAEPR.KOPR and "
          "MAEST.KOBO in " +
          in.warehouse_list + " and (" + in.stock_expression +
          "-coalesce((SELECT SUM(PDADETA.CAPRCO1)  FROM PDADETA WITH "
          "(NOLOCK)  WHERE PDADETA.KOPR=MAEPR.KOPR  AND PDADETA.BOSULIDO "
          "in " +
          in.warehouse_list + "  AND PDADETA.VALIDO='S'),0))  > 0 ";
    }
  }
  std::string conditions =
      " and not coalesce(MAEPR.BLOQUEAPR,'') in ('V','T','X')  AND "
      "COALESCE(MAEPR.ATPR,'') <> 'OCU' ";
  if (in.family_filter) {
    // Token 10 "familia" filters on PFPR; any other value filters on FMPR.
    conditions +=
        (in.by_super_family ? " and MAEPR.PFPR = '" : " and MAEPR.FMPR = '") +
        Q(in.family) + "'";
  }
  if (!in.search.empty()) {
    // Matched anywhere in the uppercased code or name; the search text is used as sent.
    conditions += " and ( upper(MAEPR.KOPR) like '%" + Q(in.search) +
                  "%' or upper(NOKOPR) like '%" + Q(in.search) + "%' )";
  }
  if (in.assignments) {
    conditions +=
        " AND EXISTS ( SELECT * FROM TABFUPR WITH (NOLOCK) WHERE KOFU='" +
        Q(in.seller) + "' AND TABFUPR.KOPR=MAEPR.KOPR ) ";
  }
  // "KOPR > ''" leaves out products with an empty code. The price list here is the request's token
  // 8, not the main list that the synchronisation uses.
  return " SELECT top " + in.top +
         " MAEPR.KOPR, NOKOPR, UD01PR, UD02PR, TABPRE.PP01UD as PRECIO1, "
         "TABPRE.PP02UD as PRECIO2, FMPR, PFPR " +
         columns + " FROM MAEPR WITH (NOLOCK) " + join +
         " LEFT JOIN TABPRE WITH (NOLOCK) ON TABPRE.KOPR = MAEPR.KOPR and "
         "TABPRE.KOLT = '" +
         Q(in.price_list) + "'  WHERE MAEPR.KOPR > '' " + conditions +
         " ORDER BY MAEPR.KOPR ASC ";
}

std::optional<std::string> ProductSyncSql(MobileRequest& request) {
  const Tokens& t = request.tokens;
  // The count form needs no page size; its top stays empty, and the count query never uses it.
  const bool count = Trim(t.Get(8)) == "contar";
  std::optional<std::string> top = PageSize(t.Get(2));
  if (!count && !top) return std::nullopt;
  ProductSyncInput in;
  in.top = top.value_or("");
  in.stock_filter = t.Get(3) == "true";
  in.last_code = t.Get(5);
  in.branch = t.Get(6);
  in.warehouse = t.Get(7);
  in.seller = t.Get(9);
  in.empresa = request.settings.empresa;
  in.main_list = ListaPrecioPrincipal(request.ctx);
  // The assignment query runs for both forms, the count included.
  in.assignments = TieneAsignaciones(request.ctx, "TABFUPR", in.seller);
  in.warehouse_list = request.bodegas.list;
  // The stock expression and warehouse form are read only when token 3 is exactly "true";
  // otherwise one_warehouse keeps its default and no stock condition is built.
  if (in.stock_filter) {
    StockFilter filter = StockFilterFor(request, in.seller, in.warehouse);
    in.stock_expression = filter.expression;
    in.one_warehouse = filter.one_warehouse;
  }
  return count ? ProductSyncCountSql(in) : ProductSyncPageSql(in);
}

void CmdSincronizaProductos(MobileRequest& request) {
  std::optional<std::string> sql = ProductSyncSql(request);
  if (!sql) {
    AnswerRefused(request);
    return;
  }
  AnswerQuery(request, *sql);
}

void CmdBuscaProductos(MobileRequest& request) {
  const Tokens& t = request.tokens;
  // A bad page size is refused before any query runs, the assignment lookup included.
  std::optional<std::string> top = PageSize(t.Get(2));
  if (!top) {
    AnswerRefused(request);
    return;
  }
  ProductSearchInput in;
  in.top = *top;
  in.stock_filter = t.Get(3) == "true";
  in.search = t.Get(5);
  in.branch = t.Get(6);
  in.warehouse = t.Get(7);
  in.price_list = t.Get(8);
  in.family_filter = t.Get(9) == "true";
  in.by_super_family = t.Get(10) == "familia";
  in.family = t.Get(11);
  in.seller = t.Get(12);
  in.assignments = TieneAsignaciones(request.ctx, "TABFUPR", in.seller);
  in.warehouse_list = request.bodegas.list;
  if (in.stock_filter) {
    StockFilter filter = StockFilterFor(request, in.seller, in.warehouse);
    in.stock_expression = filter.expression;
    in.one_warehouse = filter.one_warehouse;
  }
  AnswerQuery(request, ProductSearchSql(in));
}

}  // namespace kelmar
