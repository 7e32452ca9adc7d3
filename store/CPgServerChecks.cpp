#include "CPgServerChecks.h"

namespace {

// Every function runs with a fixed search path (@S: the store's schema, then pg_temp last), so a
// caller's own objects cannot stand in for the store's.
const char* const kStatements[] = {
    // Which ITSM user a database login is; a terminal's login has none.
    "CREATE TABLE store_logins(role_name TEXT PRIMARY KEY, user_id INTEGER REFERENCES users(id) ON DELETE CASCADE)",
    // The entries a transaction changed and the trail entries it wrote, checked at its commit.
    "CREATE TABLE store_touched(txid BIGINT NOT NULL, tbl TEXT NOT NULL, entry_id INTEGER NOT NULL, entry_name TEXT NOT NULL,"
    " dml TEXT NOT NULL, users_before TEXT, fields_before JSONB NOT NULL, PRIMARY KEY(txid, tbl, entry_id))",
    "CREATE TABLE store_tx_audit(txid BIGINT NOT NULL, data_type INTEGER NOT NULL, operation INTEGER NOT NULL,"
    " entry_name TEXT NOT NULL, before_fields TEXT NOT NULL, after_fields TEXT NOT NULL)",

    // An entry's stored fields as the trail keeps them (the handlers' auditFields()); NULL when gone.
    "CREATE FUNCTION store_entry_fields(tbl text, entry integer) RETURNS jsonb LANGUAGE sql STABLE SECURITY DEFINER"
    " SET search_path = @S, pg_temp AS $$"
    " SELECT jsonb_build_object('name', n.name, 'address', n.address, 'port', n.port, 'remark', n.remark,"
    "  'userIds', (SELECT COALESCE(jsonb_agg(u.user_id ORDER BY u.pos), '[]') FROM network_white_users u WHERE u.entry_id = n.id))"
    " FROM network_white n WHERE $1 = 'network_white' AND n.id = $2"
    " UNION ALL"
    " SELECT jsonb_build_object('name', m.name, 'md5', m.md5, 'remark', m.remark,"
    "  'userIds', (SELECT COALESCE(jsonb_agg(u.user_id ORDER BY u.pos), '[]') FROM module_white_users u WHERE u.module_id = m.id),"
    "  'blackList', (SELECT COALESCE(jsonb_agg(b.user_name ORDER BY b.pos), '[]') FROM module_blacklist b WHERE b.module_id = m.id))"
    " FROM module_white m WHERE $1 = 'module_white' AND m.id = $2 $$",

    "CREATE FUNCTION store_exempt() RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = @S, pg_temp AS $$"
    " SELECT pg_has_role(session_user, c.relowner, 'USAGE') FROM pg_class c WHERE c.oid = 'users'::regclass $$",
    "CREATE FUNCTION store_session_user() RETURNS text LANGUAGE sql STABLE SECURITY DEFINER SET search_path = @S, pg_temp AS $$"
    " SELECT u.name FROM store_logins l JOIN users u ON u.id = l.user_id WHERE l.role_name = session_user::text $$",
    "CREATE FUNCTION store_user_id() RETURNS integer LANGUAGE sql STABLE SECURITY DEFINER SET search_path = @S, pg_temp AS $$"
    " SELECT u.id FROM store_logins l JOIN users u ON u.id = l.user_id WHERE l.role_name = session_user::text AND u.status = 1 $$",
    "CREATE FUNCTION store_is_terminal() RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = @S, pg_temp AS $$"
    " SELECT EXISTS (SELECT 1 FROM store_logins WHERE role_name = session_user::text AND user_id IS NULL) $$",
    "CREATE FUNCTION store_holds(integer) RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = @S, pg_temp AS $$"
    " SELECT EXISTS (SELECT 1 FROM user_rights WHERE user_id = store_user_id() AND right_id = $1) $$",
    // Users are readable to a disabled user too, so that the store can tell him why it refuses.
    "CREATE FUNCTION store_may_read_users() RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = @S, pg_temp AS $$"
    " SELECT store_session_user() IS NOT NULL OR store_is_terminal() $$",
    "CREATE FUNCTION store_may_read() RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = @S, pg_temp AS $$"
    " SELECT store_user_id() IS NOT NULL OR store_is_terminal() $$",

    // The one way a login writes the trail: under his own user's name and the server's clock.
    "CREATE FUNCTION store_write_audit(p_at text, p_user text, p_client text, p_data_type integer, p_operation integer,"
    " p_entry text, p_before text, p_after text, p_refused integer, p_refusal text) RETURNS void LANGUAGE plpgsql"
    " SECURITY DEFINER SET search_path = @S, pg_temp AS $$ BEGIN"
    " IF NOT store_exempt() THEN"
    "  p_user := store_session_user();"
    "  IF p_user IS NULL THEN"
    "   RAISE EXCEPTION 'database login % is no user of this store', session_user USING ERRCODE = '42501';"
    "  END IF;"
    "  p_at := to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"');"
    "  IF p_refused = 0 THEN"
    // Rows of other transactions are done with: committed ones were checked, others are not seen.
    "   DELETE FROM store_tx_audit WHERE txid <> txid_current();"
    "   INSERT INTO store_tx_audit VALUES(txid_current(), p_data_type, p_operation, p_entry, p_before, p_after);"
    "  END IF;"
    " END IF;"
    " INSERT INTO audit_trail(at, user_name, client, data_type, operation, entry_name, before_fields, after_fields, refused, refusal)"
    "  VALUES(p_at, p_user, p_client, p_data_type, p_operation, p_entry, p_before, p_after, p_refused, p_refusal);"
    " END $$",

    // An entry of a whitelist: the right of the change, a revision from the one counter, and a
    // note for the commit check. Without the edit right, run monitoring (12534) may change a
    // module's blacklist only: its digest, remark and users stay.
    "CREATE FUNCTION store_check_entry() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = @S, pg_temp AS $$"
    " DECLARE network boolean := TG_TABLE_NAME = 'network_white'; needed integer; held boolean; snapshot text;"
    "  row_id integer; row_name text; revision bigint;"
    " BEGIN"
    " IF store_exempt() THEN RETURN COALESCE(NEW, OLD); END IF;"
    " IF store_user_id() IS NULL THEN"
    "  RAISE EXCEPTION 'database login % is no enabled user of this store', session_user USING ERRCODE = '42501';"
    " END IF;"
    " IF TG_OP = 'INSERT' THEN"
    "  needed := CASE WHEN network THEN 10672 ELSE 12531 END; held := store_holds(needed); row_id := NEW.id; row_name := NEW.name;"
    " ELSIF TG_OP = 'DELETE' THEN"
    "  needed := CASE WHEN network THEN 10676 ELSE 12533 END; held := store_holds(needed); row_id := OLD.id; row_name := OLD.name;"
    " ELSE"
    "  IF NEW.id <> OLD.id OR NEW.name <> OLD.name THEN"
    "   RAISE EXCEPTION '%: an entry keeps its id and name', TG_TABLE_NAME USING ERRCODE = '42501';"
    "  END IF;"
    "  needed := CASE WHEN network THEN 10674 ELSE 12532 END; held := store_holds(needed); row_id := NEW.id; row_name := NEW.name;"
    "  IF NOT held AND NOT network THEN"
    "   IF NEW.md5 = OLD.md5 AND NEW.remark = OLD.remark AND store_holds(12534) THEN"
    "    held := true;"
    "    SELECT COALESCE(string_agg(user_id, ',' ORDER BY pos), '') INTO snapshot FROM module_white_users WHERE module_id = OLD.id;"
    "   END IF;"
    "  END IF;"
    " END IF;"
    " IF NOT held THEN"
    "  RAISE EXCEPTION 'database login % lacks right % to % %', session_user, needed, lower(TG_OP), TG_TABLE_NAME"
    "   USING ERRCODE = '42501';"
    " END IF;"
    " INSERT INTO store_touched VALUES(txid_current(), TG_TABLE_NAME, row_id, row_name, TG_OP, snapshot,"
    "  CASE WHEN TG_OP = 'INSERT' THEN '{}'::jsonb ELSE store_entry_fields(TG_TABLE_NAME, row_id) END) ON CONFLICT DO NOTHING;"
    " IF TG_OP = 'DELETE' THEN RETURN OLD; END IF;"
    " UPDATE store_revisions SET last = last + 1 WHERE id = 1 RETURNING last INTO revision;"
    " IF revision IS NULL OR revision > 2147483647 THEN"
    "  RAISE EXCEPTION 'store_revisions: no revision left' USING ERRCODE = '23514';"
    " END IF;"
    " NEW.revision := revision;"
    " RETURN NEW;"
    " END $$",

    // A row of an entry's lists (TG_ARGV: the entry's table and the row's column naming it):
    // changed only together with its entry, by someone allowed to change that. Runs are recorded
    // and ended by terminals, within the rules of the module; an administrator ends them by a
    // force stop (12534) or with the module.
    "CREATE FUNCTION store_check_part() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = @S, pg_temp AS $$"
    " DECLARE parent_id integer; touch text; run_user text; run_user_id integer;"
    " BEGIN"
    " IF store_exempt() THEN RETURN COALESCE(NEW, OLD); END IF;"
    " IF TG_OP = 'UPDATE' THEN"
    "  RAISE EXCEPTION '%: rows are added and removed, never changed', TG_TABLE_NAME USING ERRCODE = '42501';"
    " END IF;"
    " IF TG_OP = 'DELETE' THEN parent_id := (to_jsonb(OLD) ->> TG_ARGV[1])::integer;"
    " ELSE parent_id := (to_jsonb(NEW) ->> TG_ARGV[1])::integer; END IF;"
    " SELECT dml INTO touch FROM store_touched WHERE txid = txid_current() AND tbl = TG_ARGV[0] AND entry_id = parent_id;"
    " IF TG_TABLE_NAME = 'module_runs' THEN"
    "  IF TG_OP = 'INSERT' AND store_is_terminal() THEN"
    "   run_user := split_part(NEW.run_key, ':', 1);"
    "   SELECT id INTO run_user_id FROM users WHERE name = run_user;"
    "   IF run_user_id IS NULL THEN"
    "    RAISE EXCEPTION 'module_runs: unknown user \"%\"', run_user USING ERRCODE = '42501';"
    "   END IF;"
    "   IF EXISTS (SELECT 1 FROM module_white_users WHERE module_id = NEW.module_id) AND NOT EXISTS (SELECT 1 FROM"
    "     module_white_users WHERE module_id = NEW.module_id AND user_id = run_user_id::text) THEN"
    "    RAISE EXCEPTION 'module_runs: user \"%\" is not among the module''s users', run_user USING ERRCODE = '42501';"
    "   END IF;"
    "   IF EXISTS (SELECT 1 FROM module_blacklist WHERE module_id = NEW.module_id AND user_name = run_user) THEN"
    "    RAISE EXCEPTION 'module_runs: user \"%\" is on the module''s blacklist', run_user USING ERRCODE = '42501';"
    "   END IF;"
    "   RETURN NEW;"
    "  END IF;"
    "  IF TG_OP = 'DELETE' AND (store_is_terminal() OR (store_user_id() IS NOT NULL AND touch IS NOT NULL"
    "    AND (touch = 'DELETE' OR store_holds(12534)))) THEN"
    "   RETURN OLD;"
    "  END IF;"
    "  RAISE EXCEPTION 'module_runs: runs are recorded by terminals and ended by them or a force stop' USING ERRCODE = '42501';"
    " END IF;"
    " IF store_user_id() IS NULL OR touch IS NULL OR (touch = 'DELETE' AND TG_OP <> 'DELETE') THEN"
    "  RAISE EXCEPTION '%: changed only with its entry of %, through the store', TG_TABLE_NAME, TG_ARGV[0]"
    "   USING ERRCODE = '42501';"
    " END IF;"
    " RETURN COALESCE(NEW, OLD);"
    " END $$",

    // At commit, for every entry changed: its trail entry, written in the same transaction, that
    // says what was stored before and what is stored now (a force stop changes the blacklist
    // alone), and for a blacklist-only change the users as they were. An integrity violation, so
    // that the client knows the commit surely failed.
    "CREATE FUNCTION store_check_touched() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = @S, pg_temp AS $$"
    " DECLARE now_fields jsonb := CASE WHEN NEW.dml = 'DELETE' THEN '{}'::jsonb ELSE store_entry_fields(NEW.tbl, NEW.entry_id) END;"
    " BEGIN"
    " IF NOT EXISTS (SELECT 1 FROM store_tx_audit WHERE txid = NEW.txid AND entry_name = NEW.entry_name"
    "   AND data_type = CASE NEW.tbl WHEN 'network_white' THEN 12407 ELSE 12398 END"
    "   AND operation = ANY (CASE NEW.dml WHEN 'INSERT' THEN ARRAY[2] WHEN 'DELETE' THEN ARRAY[3] ELSE ARRAY[0, 7] END)) THEN"
    "  RAISE EXCEPTION '% \"%\": changed without its entry in the trail', NEW.tbl, NEW.entry_name USING ERRCODE = '23514';"
    " END IF;"
    " IF NOT EXISTS (SELECT 1 FROM store_tx_audit WHERE txid = NEW.txid AND entry_name = NEW.entry_name"
    "   AND data_type = CASE NEW.tbl WHEN 'network_white' THEN 12407 ELSE 12398 END"
    "   AND before_fields::jsonb = NEW.fields_before"
    "   AND CASE WHEN operation = 7 THEN after_fields::jsonb -> 'blackList' = now_fields -> 'blackList'"
    "            ELSE after_fields::jsonb = now_fields END) THEN"
    "  RAISE EXCEPTION '% \"%\": the trail does not say what the change did', NEW.tbl, NEW.entry_name USING ERRCODE = '23514';"
    " END IF;"
    " IF NEW.users_before IS NOT NULL AND NEW.users_before IS DISTINCT FROM (SELECT COALESCE(string_agg(user_id, ',' ORDER BY pos), '')"
    "   FROM module_white_users WHERE module_id = NEW.entry_id) THEN"
    "  RAISE EXCEPTION 'module_white \"%\": without the edit right only the blacklist may change', NEW.entry_name"
    "   USING ERRCODE = '23514';"
    " END IF;"
    " DELETE FROM store_touched WHERE txid = NEW.txid AND tbl = NEW.tbl AND entry_id = NEW.entry_id;"
    " RETURN NULL;"
    " END $$",
    "CREATE CONSTRAINT TRIGGER store_touched_check AFTER INSERT ON store_touched DEFERRABLE INITIALLY DEFERRED"
    " FOR EACH ROW EXECUTE FUNCTION store_check_touched()",

    // The counter only ever steps by one, and only for an administrator.
    "CREATE FUNCTION store_check_revisions() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = @S, pg_temp AS $$"
    " BEGIN"
    " IF store_exempt() THEN RETURN NEW; END IF;"
    " IF store_user_id() IS NULL OR NEW.id <> OLD.id OR NEW.last <> OLD.last + 1 THEN"
    "  RAISE EXCEPTION 'store_revisions: only ever raised by one, by the store' USING ERRCODE = '42501';"
    " END IF;"
    " RETURN NEW;"
    " END $$",
    "CREATE TRIGGER store_revisions_check BEFORE UPDATE ON store_revisions FOR EACH ROW EXECUTE FUNCTION store_check_revisions()",

    "CREATE TRIGGER network_white_check BEFORE INSERT OR UPDATE OR DELETE ON network_white"
    " FOR EACH ROW EXECUTE FUNCTION store_check_entry()",
    "CREATE TRIGGER module_white_check BEFORE INSERT OR UPDATE OR DELETE ON module_white"
    " FOR EACH ROW EXECUTE FUNCTION store_check_entry()",
    "CREATE TRIGGER network_white_users_check BEFORE INSERT OR UPDATE OR DELETE ON network_white_users"
    " FOR EACH ROW EXECUTE FUNCTION store_check_part('network_white', 'entry_id')",
    "CREATE TRIGGER module_white_users_check BEFORE INSERT OR UPDATE OR DELETE ON module_white_users"
    " FOR EACH ROW EXECUTE FUNCTION store_check_part('module_white', 'module_id')",
    "CREATE TRIGGER module_blacklist_check BEFORE INSERT OR UPDATE OR DELETE ON module_blacklist"
    " FOR EACH ROW EXECUTE FUNCTION store_check_part('module_white', 'module_id')",
    "CREATE TRIGGER module_runs_check BEFORE INSERT OR UPDATE OR DELETE ON module_runs"
    " FOR EACH ROW EXECUTE FUNCTION store_check_part('module_white', 'module_id')",
};

} // namespace

const QStringList& CPgServerChecks::readTables()
{
    static const QStringList tables{
        QStringLiteral("users"),        QStringLiteral("user_rights"),         QStringLiteral("accounts"),
        QStringLiteral("network_white"), QStringLiteral("network_white_users"), QStringLiteral("module_white"),
        QStringLiteral("module_white_users"), QStringLiteral("module_blacklist"), QStringLiteral("module_runs"),
        QStringLiteral("audit_trail"),  QStringLiteral("trade_stats"),         QStringLiteral("trade_deals"),
        QStringLiteral("trade_orders"), QStringLiteral("network_usage"),       QStringLiteral("module_usage")};
    return tables;
}

const QStringList& CPgServerChecks::entryTables()
{
    static const QStringList tables{QStringLiteral("network_white"), QStringLiteral("network_white_users"),
                                    QStringLiteral("module_white"), QStringLiteral("module_white_users"),
                                    QStringLiteral("module_blacklist")};
    return tables;
}

const QStringList& CPgServerChecks::terminalReadTables()
{
    static const QStringList tables{QStringLiteral("users"), QStringLiteral("module_white"),
                                    QStringLiteral("module_white_users"), QStringLiteral("module_blacklist"),
                                    QStringLiteral("module_runs")};
    return tables;
}

const QStringList& CPgServerChecks::loginFunctions()
{
    static const QStringList functions{
        QStringLiteral("store_exempt()"),          QStringLiteral("store_session_user()"),
        QStringLiteral("store_user_id()"),         QStringLiteral("store_is_terminal()"),
        QStringLiteral("store_holds(integer)"),    QStringLiteral("store_may_read_users()"),
        QStringLiteral("store_may_read()"),
        QStringLiteral("store_write_audit(text, text, text, integer, integer, text, text, text, integer, text)")};
    return functions;
}

namespace {
// The login functions of kStatements again in PL/pgSQL, which keeps its plans for the connection: an
// SQL function is planned anew in every statement that calls it, 50 us of server CPU a call, and
// every request asks store_session_user() and every read of a login its policy's function.
const char* const kPlannedFunctions[] = {
    "CREATE OR REPLACE FUNCTION store_exempt() RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER"
    " SET search_path = @S, pg_temp AS $$"
    " BEGIN RETURN (SELECT pg_has_role(session_user, c.relowner, 'USAGE') FROM pg_class c WHERE c.oid = 'users'::regclass); END $$",
    "CREATE OR REPLACE FUNCTION store_session_user() RETURNS text LANGUAGE plpgsql STABLE SECURITY DEFINER"
    " SET search_path = @S, pg_temp AS $$"
    " BEGIN RETURN (SELECT u.name FROM store_logins l JOIN users u ON u.id = l.user_id WHERE l.role_name = session_user::text); END $$",
    "CREATE OR REPLACE FUNCTION store_user_id() RETURNS integer LANGUAGE plpgsql STABLE SECURITY DEFINER"
    " SET search_path = @S, pg_temp AS $$"
    " BEGIN RETURN (SELECT u.id FROM store_logins l JOIN users u ON u.id = l.user_id"
    " WHERE l.role_name = session_user::text AND u.status = 1); END $$",
    "CREATE OR REPLACE FUNCTION store_is_terminal() RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER"
    " SET search_path = @S, pg_temp AS $$"
    " BEGIN RETURN EXISTS (SELECT 1 FROM store_logins WHERE role_name = session_user::text AND user_id IS NULL); END $$",
    "CREATE OR REPLACE FUNCTION store_holds(integer) RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER"
    " SET search_path = @S, pg_temp AS $$"
    " BEGIN RETURN EXISTS (SELECT 1 FROM user_rights WHERE user_id = store_user_id() AND right_id = $1); END $$",
    "CREATE OR REPLACE FUNCTION store_may_read_users() RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER"
    " SET search_path = @S, pg_temp AS $$"
    " BEGIN RETURN store_session_user() IS NOT NULL OR store_is_terminal(); END $$",
    "CREATE OR REPLACE FUNCTION store_may_read() RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER"
    " SET search_path = @S, pg_temp AS $$"
    " BEGIN RETURN store_user_id() IS NOT NULL OR store_is_terminal(); END $$",
};
} // namespace

QStringList CPgServerChecks::plannedFunctions(const QString& schema)
{
    QStringList out;
    for (const char* sql : kPlannedFunctions)
        out << QString::fromLatin1(sql).replace(QLatin1String("@S"), schema);
    return out;
}

QStringList CPgServerChecks::statements(const QString& schema)
{
    QStringList out;
    for (const char* sql : kStatements)
        out << QString::fromLatin1(sql).replace(QLatin1String("@S"), schema);
    // The change log is the store's own note of what changed, written by its triggers whoever
    // changes a module: with the owner's rights, so a login needs no grant to write it.
    out << QStringLiteral("ALTER FUNCTION store_log_module_change() SECURITY DEFINER SET search_path = %1, pg_temp").arg(schema);
    // Reads by rights: trades need the trade query right (12536), everything else a known,
    // enabled user (or a terminal). Writes are checked by the triggers above.
    for (const QString& table : readTables()) {
        out << QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(table);
        const QString who = table.startsWith(QLatin1String("trade_")) ? QStringLiteral("store_holds(12536)")
                            : table == QLatin1String("users")          ? QStringLiteral("store_may_read_users()")
                                                                       : QStringLiteral("store_may_read()");
        // A sub-select: evaluated once per statement, not per row.
        out << QStringLiteral("CREATE POLICY %1_read ON %1 FOR SELECT USING ((SELECT %2))").arg(table, who);
    }
    // Usage is what clients and terminals saw, checked by nobody: the grants say who writes it.
    QStringList written = entryTables();
    written << QStringLiteral("module_runs") << QStringLiteral("network_usage") << QStringLiteral("module_usage");
    for (const QString& table : written) {
        out << QStringLiteral("CREATE POLICY %1_insert ON %1 FOR INSERT WITH CHECK (true)").arg(table)
            << QStringLiteral("CREATE POLICY %1_update ON %1 FOR UPDATE USING (true)").arg(table)
            << QStringLiteral("CREATE POLICY %1_delete ON %1 FOR DELETE USING (true)").arg(table);
    }
    return out;
}
