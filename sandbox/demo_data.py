"""The in-memory demo tenant, built the same way on every start."""

import datetime
import hashlib
import random
from decimal import Decimal

from wire import dumps

TENANT = "velmora"
START = datetime.datetime(2024, 1, 1, 8, 0, 0)
ORDER_COUNT = 2500
CUSTOMER_COUNT = 300
PRODUCT_COUNT = 120

# Each kind of object draws ids from its own 19-digit range, so an id tells its kind.
ID_BASES = {
    "team": 1790000000000000000, "member": 1791000000000000000,
    "app": 1792000000000000000, "table": 1793000000000000000,
    "field": 1794000000000000000, "view": 1795000000000000000,
    "record": 1796000000000000000, "rule": 1797000000000000000,
    "page": 1798000000000000000, "generation": 1799000000000000000,
}

STATUSES = [("pending", "待支付", "#F5A623"), ("paid", "已支付", "#2F80ED"),
            ("shipped", "已发货", "#9B51E0"), ("done", "已完成", "#27AE60"),
            ("cancelled", "已取消", "#828282")]
CITIES = ["北京", "上海", "广州", "深圳", "杭州", "成都"]
CATEGORIES = ["数码", "家居", "食品", "服饰"]
ADJECTIVES = ["经典", "轻薄", "智能", "有机", "手工", "便携", "高级", "迷你"]
NOUNS = ["保温杯", "蓝牙耳机", "茶叶礼盒", "帆布包", "台灯", "机械键盘", "咖啡豆",
         "毛巾", "笔记本", "雨伞", "跑鞋", "收纳盒", "围巾", "电饭煲", "绿茶"]
SURNAMES = ["王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴"]
GIVEN = ["芳", "伟", "娜", "敏", "静", "磊", "洋", "艳", "勇", "军", "杰", "婷"]
# Notes that exercise escaping and CSV quoting in the client's writers.
NOTES = ['请在周五前发货, "加急"', "含<礼品卡>&发票", "第一行\n第二行", "=SUM(A1:A9)",
         "送货上门 🚚", "  前后有空格  "]


def timestamp(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def now():
    return timestamp(datetime.datetime.now(datetime.timezone.utc))


class State:
    """All demo objects; callers hold the sandbox lock while they read or change it."""

    def __init__(self):
        self.counters = dict(ID_BASES)
        self.revisions = 0
        self.team = {}
        self.members = []
        self.apps = {}
        self.tables = {}
        self.views = {}
        self.keys = {}
        self.usage = {}
        self.rules = {}
        self.pages = {}
        self.generations = {}

    def new_id(self, kind):
        self.counters[kind] += 1
        return str(self.counters[kind])

    def new_revision(self, content):
        self.revisions += 1
        seed = f"{self.revisions}:{dumps(content)}".encode("utf-8")
        return hashlib.sha256(seed).hexdigest()

    def table(self, table_id):
        return self.tables.get(table_id)


def build_state():
    state = State()
    rng = random.Random(20240101)
    _add_team(state)
    app = _add_app(state, "Demo Shop", "订单、客户与商品的演示应用")
    orders = _add_table(state, app, "Orders", "销售订单", ORDER_FIELDS, ["全部订单", "待发货"])
    customers = _add_table(state, app, "Customers", "客户名录", CUSTOMER_FIELDS, ["全部客户"])
    products = _add_table(state, app, "Products", "商品目录", PRODUCT_FIELDS, ["全部商品"])
    product_list = _fill_products(state, products, rng)
    customer_names = _fill_customers(state, customers, rng)
    _fill_orders(state, orders, rng, product_list, customer_names)
    _add_keys(state)
    _add_rule(state, app, orders)
    _add_page(state, app, orders)
    return state


def _add_team(state):
    state.team = {"id": state.new_id("team"), "name": "Velmora 演示团队",
                  "tenant": TENANT, "memberCount": 3, "createdAt": timestamp(START)}
    people = [("张伟", "zhang.wei@example.com", "OWNER"),
              ("Li Na", "li.na@example.com", "EDITOR"),
              ("Alex Chen", "alex.chen@example.com", "VIEWER")]
    for name, email, role in people:
        state.members.append({"id": state.new_id("member"), "name": name, "email": email,
                              "role": role, "status": "ACTIVE"})


def _add_app(state, name, description):
    app = {"id": state.new_id("app"), "teamId": state.team["id"], "name": name,
           "description": description, "avatar": "", "createdAt": timestamp(START)}
    state.apps[app["id"]] = app
    return app


def new_table(state, app_id, name, description, created_at):
    table = {"id": state.new_id("table"), "appId": app_id, "name": name,
             "description": description, "version": 1, "createdAt": created_at,
             "fields": [], "records": [], "recordIndex": {}}
    state.tables[table["id"]] = table
    return table


def new_field(state, table, name, kind, config=None, options=None):
    field = {"id": state.new_id("field"), "tableId": table["id"], "name": name,
             "type": kind, "config": config or {}, "options": options or [], "version": 1}
    table["fields"].append(field)
    return field


def new_record(state, table, values, created_at):
    record = {"id": state.new_id("record"), "createdAt": created_at, "values": values}
    table["records"].append(record)
    table["recordIndex"][record["id"]] = record
    return record


def _select_options(labels):
    return [{"key": f"opt{index + 1}", "value": label}
            for index, label in enumerate(labels)]


def _money(cents):
    return Decimal(cents).scaleb(-2)


def _add_view(state, table, name):
    view = {"id": state.new_id("view"), "tableId": table["id"], "name": name,
            "type": "grid", "visibleFieldIds": [f["id"] for f in table["fields"]]}
    state.views[view["id"]] = view


ORDER_FIELDS = [
    ("订单号", "text", None, None), ("客户", "text", None, None), ("商品", "text", None, None),
    ("数量", "number", {"precision": 0}, None),
    ("金额", "currency", {"precision": 2, "currencyCode": "CNY"}, None),
    ("重量", "number", {"precision": 2}, None),
    ("状态", "single", {"selectMode": "single"},
     [{"key": key, "value": label, "color": color} for key, label, color in STATUSES]),
    ("下单日期", "date", {"dateFormat": "YYYY-MM-DD"}, None),
    ("已开票", "checkbox", None, None), ("负责人", "user", {"multi": False}, None),
    ("备注", "text", None, None)]
CUSTOMER_FIELDS = [
    ("姓名", "text", None, None),
    ("城市", "single", {"selectMode": "single"}, _select_options(CITIES)),
    ("信用额度", "currency", {"precision": 2, "currencyCode": "CNY"}, None),
    ("会员", "checkbox", None, None), ("注册日期", "date", {"dateFormat": "YYYY-MM-DD"}, None),
    ("客户经理", "user", {"multi": False}, None), ("评分", "number", {"precision": 2}, None)]
PRODUCT_FIELDS = [
    ("名称", "text", None, None), ("SKU", "text", None, None),
    ("单价", "currency", {"precision": 2, "currencyCode": "CNY"}, None),
    ("重量", "number", {"precision": 2}, None),
    ("类别", "single", {"selectMode": "single"}, _select_options(CATEGORIES)),
    ("在售", "checkbox", None, None), ("上架日期", "date", {"dateFormat": "YYYY-MM-DD"}, None)]


def _add_table(state, app, name, description, specs, views):
    table = new_table(state, app["id"], name, description, timestamp(START))
    for field_name, kind, config, options in specs:
        new_field(state, table, field_name, kind, config, options)
    for view_name in views:
        _add_view(state, table, view_name)
    return table


def _field_ids(table):
    return [field["id"] for field in table["fields"]]


def _fill_products(state, table, rng):
    products = []
    for n in range(PRODUCT_COUNT):
        name = f"{ADJECTIVES[n % len(ADJECTIVES)]}{NOUNS[n % len(NOUNS)]}"
        price = Decimal("1234.50") if n == 0 else _money(rng.randint(990, 299900))
        weight = None if n % 11 == 5 else _money(rng.randint(5, 2500))
        day = START.date() + datetime.timedelta(days=n)
        values = dict(zip(_field_ids(table), [
            name, f"SKU-{n + 1:04d}", price, weight, CATEGORIES[rng.randrange(4)],
            n % 7 != 3, day.isoformat()]))
        new_record(state, table, values, timestamp(START + datetime.timedelta(hours=n)))
        products.append((name, price))
    return products


def _fill_customers(state, table, rng):
    owners = [member["id"] for member in state.members]
    names = []
    for n in range(CUSTOMER_COUNT):
        name = SURNAMES[n % 10] + GIVEN[(n // 10) % 12] + ("" if n < 120 else GIVEN[n % 12])
        day = START.date() - datetime.timedelta(days=rng.randint(0, 900))
        values = dict(zip(_field_ids(table), [
            name, rng.choice(CITIES), _money(rng.randint(0, 50000) * 100),
            rng.random() < 0.3, day.isoformat(), None if n % 13 == 0 else owners[n % 3],
            None if n % 9 == 4 else _money(rng.randint(100, 500))]))
        new_record(state, table, values, timestamp(START + datetime.timedelta(minutes=7 * n)))
        names.append(name)
    return names


def _fill_orders(state, table, rng, products, customers):
    owners = [member["id"] for member in state.members]
    for n in range(ORDER_COUNT):
        product, price = products[0] if n == 0 else rng.choice(products)
        quantity = 1 if n == 0 else rng.randint(1, 5)
        moment = START + datetime.timedelta(minutes=173 * n)
        values = dict(zip(_field_ids(table), [
            f"SO-{n + 1:05d}", rng.choice(customers), product, Decimal(quantity),
            price * quantity, None if n % 23 == 7 else _money(rng.randint(10, 5000)),
            STATUSES[rng.randrange(5)][1], None if n % 31 == 11 else moment.date().isoformat(),
            rng.random() < 0.6, None if n % 17 == 3 else owners[n % 3],
            NOTES[(n // 41) % len(NOTES)] if n % 41 == 0 else None]))
        new_record(state, table, values, timestamp(moment))


def _add_keys(state):
    owner = state.members[0]["id"]
    for key_id, name, status in [("1001", "Sandbox demo key", "ACTIVE"),
                                 ("1002", "CI pipeline", "ACTIVE"),
                                 ("1003", "Old laptop", "REVOKED")]:
        state.keys[key_id] = {
            "id": key_id, "name": name, "type": "USER", "teamId": state.team["id"],
            "userId": owner, "prefix": f"vel_{key_id}_****", "status": status,
            "scopes": ["apps:read", "schema:read", "records:read", "records:write"],
            "createdAt": timestamp(START), "expiresAt": None}
        state.usage[key_id] = [
            {"date": (START.date() + datetime.timedelta(days=day)).isoformat(),
             "requests": (int(key_id) * 37 + day * 53) % 400, "errors": (day * 7) % 5}
            for day in range(45)]


def _add_rule(state, app, orders):
    rule = {"id": state.new_id("rule"), "appId": app["id"], "ruleName": "Notify on paid orders",
            "description": "订单变为已支付时通知负责人", "triggerType": "on_update",
            "triggerJson": {"tableId": orders["id"]},
            "actionsJson": [{"actionType": "send_notification", "actionId": "notify",
                             "type": "action", "params": {"message": "新订单已支付"}}],
            "enabled": False, "updatedAt": timestamp(START)}
    rule["revision"] = state.new_revision(rule)
    state.rules[rule["id"]] = rule


def _add_page(state, app, orders):
    config = {"schemaVersion": "1.0", "canvasWidth": 1200, "components": [
        {"id": "total", "type": "indicator-card",
         "props": {"tableId": orders["id"], "statisticMode": "recordCount"},
         "position": {"x": 24, "y": 24}, "size": {"width": 320, "height": 180}}]}
    page = {"id": state.new_id("page"), "appId": app["id"], "name": "Overview",
            "config": config, "updatedAt": timestamp(START)}
    page["revision"] = state.new_revision(page)
    page["published"] = {"revision": page["revision"], "config": config,
                         "publishedAt": timestamp(START)}
    state.pages[page["id"]] = page
